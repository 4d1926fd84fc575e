#include "link/memory_read.h"

#include <cstdio>

#include "front/result.h"
#include "front/settings.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"
#include "link/boot_loader.h"

namespace {

constexpr std::uint8_t kCommandReadMemory = 0x11;
constexpr std::uint32_t kBlockSize = 256;
constexpr std::uint32_t kProgressStep = 4096;
constexpr std::uint32_t kDumpRecordSize = 32;

bool read_block(PortHandle port, std::uint32_t address, std::uint8_t* buffer, std::uint32_t n)
{
    send_command(port, kCommandReadMemory);
    if (!read_ack(port))
        return false;
    send_address(port, address);
    if (!read_ack(port))
        return false;
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(n - 1),
                                    static_cast<std::uint8_t>((n - 1) ^ 0xFF)};
    port_send(port, length, sizeof length);
    return read_ack(port) && port_receive(port, buffer, n) == n;
}

}  // namespace

int read_memory(PortHandle port, std::uint32_t start, std::uint32_t count, std::uint8_t* buffer)
{
    std::fprintf(stderr, "Reading memory 0x%08x-0x%08x.\n", start, start + count - 1);
    std::uint32_t offset = 0;
    while (offset < count) {
        if (offset % kProgressStep == 0)
            std::fputc('.', stderr);
        const std::uint32_t remaining = count - offset;
        const std::uint32_t n = remaining < kBlockSize ? remaining : kBlockSize;
        if (!read_block(port, start + offset, buffer + offset, n)) {
            std::fputs("failed.\n", stderr);
            return kResultTransfer;
        }
        offset += n;
    }
    std::fputs("OK.\n", stderr);
    return kResultOk;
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
        dump_hex(stdout, memory_image.flash, settings.read_count, settings.read_start,
                 kDumpRecordSize);
        // The dump is what the user asked for: a disk that filled up or a
        // reader that went away means the read did not reach them.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fputs("Could not write the memory dump to standard output.\n", stderr);
            result = kResultTransfer;
        }
    }
    reset_to_run(port);
    return result;
}
