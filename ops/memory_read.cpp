#include "link/memory_read.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"
#include "link/boot_loader.h"
#include "link/go.h"
#include "link/transfer.h"

namespace {

constexpr std::uint8_t kCommandReadMemory = 0x11;
// A read lands in the flash image; the first 1 MiB of it is as much as one run reads.
constexpr std::uint32_t kMaxReadCount = 0x100000;
constexpr std::uint32_t kDumpRecordSize = 32;

BlockOutcome keep_block(PortHandle port, Transfer& transfer, std::uint32_t offset, std::uint32_t n)
{
    return read_block(port, transfer.start + offset, transfer.received + offset, n);
}

}   // namespace

BlockOutcome read_block(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n)
{
    if (const BlockOutcome outcome = begin_block(port, kCommandReadMemory, address);
        outcome != BlockOutcome::done)
        return outcome;
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(n - 1),
                                    static_cast<std::uint8_t>((n - 1) ^ 0xFF)};
    send_bytes(port, length, sizeof length);   // unchecked: bytes that did not go out get no ACK
    return read_ack(port) && receive_bytes(port, into, n) == n ? BlockOutcome::done : BlockOutcome::failed;
}

int read_memory(PortHandle port, std::uint32_t start, std::uint32_t count, std::uint8_t* buffer)
{
    std::fprintf(stderr, "Reading memory 0x%08x-0x%08x.\n", start, start + count - 1);
    Transfer transfer{.start = start, .count = count, .received = buffer};
    return transfer_blocks(port, transfer, keep_block);
}

int run_read_operation()
{
    if (settings.read_count > kMaxReadCount)
        settings.read_count = kMaxReadCount;
    PortHandle port = kInvalidPort;
    int result = open_link(port);
    if (result != kResultOk)
        return result;
    result = read_memory(port, settings.read_start, settings.read_count, memory_image.flash);
    if (result == kResultOk) {
        dump_hex(stdout, memory_image.flash, settings.read_count, settings.read_start, kDumpRecordSize);
        // The dump is what the user asked for: a disk that filled up or a
        // reader that went away means the read did not reach them.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fputs("Could not write the memory dump to standard output.\n", stderr);
            result = kResultTransfer;
        }
    }
    return leave_boot_loader(port, result, 0);
}
