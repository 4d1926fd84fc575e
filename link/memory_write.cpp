#include "link/memory_write.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "link/boot_loader.h"
#include "link/erase_protection.h"
#include "link/go.h"
#include "link/memory_read.h"
#include "link/transfer.h"

namespace {

constexpr std::uint8_t kCommandWriteMemory = 0x31;

// One block: the command, the address, then the length byte, the data and
// their XOR in one write; each step waits for its ACK.
BlockOutcome write_block(PortHandle port, Transfer& transfer, std::uint32_t offset, std::uint32_t n)
{
    const std::uint8_t* data = transfer.sent + offset;
    std::uint8_t frame[kBlockSize + 2];
    frame[0] = static_cast<std::uint8_t>(n - 1);
    std::uint8_t check = frame[0];
    for (std::uint32_t i = 0; i < n; ++i) {
        frame[1 + i] = data[i];
        check ^= data[i];
    }
    frame[n + 1] = check;

    if (const BlockOutcome outcome = begin_block(port, kCommandWriteMemory, transfer.start + offset);
        outcome != BlockOutcome::done)
        return outcome;
    port_send(port, frame, n + 2);   // unchecked: bytes that did not go out get no ACK
    return read_ack(port) ? BlockOutcome::done : BlockOutcome::failed;
}

}   // namespace

std::uint32_t sent_count(AddressRange range)
{
    // The bytes added lie above every byte a file gave, and go out as 0x00.
    return (range.high | 3) - range.low + 1;
}

int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data)
{
    std::fprintf(stderr, "Writing memory 0x%08x-0x%08x.\n", range.low, range.high);
    Transfer transfer{.start = range.low, .count = sent_count(range), .sent = data};
    return transfer_blocks(port, transfer, write_block);
}

int run_write_operation(WritePlan plan)
{
    PortHandle port = kInvalidPort;
    int result = open_link(port);
    if (result == kResultOk && (plan & kPlanProgram) != 0) {
        result = erase_flash(port);
        if (result == kResultOk)
            result = write_memory(port, memory_image.program_range, memory_image.flash);
        // Before the option block, whose write resets the device.
        if (result == kResultOk && settings.verify)
            result = verify_memory(port, memory_image.program_range, memory_image.flash);
    }
    if (result == kResultOk && (plan & kPlanOptions) != 0) {
        result = write_memory(port, memory_image.option_range, memory_image.option_block);
        if (result == kResultOk && settings.verify)
            std::fputs("The option bytes are not read back: writing them resets the device.\n", stderr);
    }
    // Also after a failed start: a device left in its boot loader is started
    // in its own program again.
    return leave_boot_loader(port, result, plan);
}
