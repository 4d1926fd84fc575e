#include "link/memory_write.h"

#include <cstdio>

#include "front/result.h"
#include "link/boot_loader.h"
#include "link/protection.h"

namespace {

constexpr std::uint8_t kCommandWriteMemory = 0x31;
constexpr std::uint32_t kBlockSize = 256;
constexpr std::uint32_t kProgressStep = 4096;

// One block: the command, the address, then the length byte, the data and
// their XOR in one write; each step waits for its ACK.
bool write_block(PortHandle port, std::uint32_t address, const std::uint8_t* data, std::uint32_t n)
{
    std::uint8_t frame[kBlockSize + 2];
    frame[0] = static_cast<std::uint8_t>(n - 1);
    std::uint8_t check = frame[0];
    for (std::uint32_t i = 0; i < n; ++i) {
        frame[1 + i] = data[i];
        check ^= data[i];
    }
    frame[n + 1] = check;

    send_command(port, kCommandWriteMemory);
    if (!read_ack(port))
        return false;
    send_address(port, address);
    if (!read_ack(port))
        return false;
    port_send(port, frame, n + 2);
    return read_ack(port);
}

}  // namespace

int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data)
{
    std::fprintf(stderr, "Writing memory 0x%08x-0x%08x.\n", range.low, range.high);
    // Up to the end of the word holding the high end: the bytes added lie
    // above every byte a file gave, and go out as 0x00.
    std::uint32_t remaining = (range.high | 3) - range.low + 1;
    std::uint32_t offset = 0;
    while (remaining > 0) {
        if (offset % kProgressStep == 0)
            std::fputc('.', stderr);
        const std::uint32_t n = remaining < kBlockSize ? remaining : kBlockSize;
        if (!write_block(port, range.low + offset, data + offset, n)) {
            std::fputs("failed.\n", stderr);
            return kResultTransfer;
        }
        offset += n;
        remaining -= n;
    }
    std::fputs("OK.\n", stderr);
    return kResultOk;
}

int run_write_operation(WritePlan plan)
{
    PortHandle port = kInvalidPort;
    int result = open_link(port);
    if (result == kResultOk && (plan & kPlanProgram) != 0) {
        result = erase_flash(port);
        if (result == kResultOk)
            result = write_memory(port, memory_image.program_range, memory_image.flash);
    }
    if (result == kResultOk && (plan & kPlanOptions) != 0)
        result = write_memory(port, memory_image.option_range, memory_image.option_block);
    // Also after a failed start: a device left in its boot loader is started
    // in its own program again.
    reset_to_run(port);
    return result;
}
