#include "link/memory_write.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "link/boot_loader.h"
#include "link/chip_fit.h"
#include "link/erase_protection.h"
#include "link/go.h"
#include "link/memory_verify.h"
#include "link/page_erase.h"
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
    send_bytes(port, frame, n + 2);   // unchecked: bytes that did not go out get no ACK
    return read_ack(port) ? BlockOutcome::done : BlockOutcome::failed;
}

// The default write: a mass erase, then the program from the flash base to
// its highest byte, gaps and all.
int write_whole_program(PortHandle port)
{
    int result = erase_flash(port);
    if (result == kResultOk)
        result = write_memory(port, memory_image.program_range, memory_image.flash);
    if (result == kResultOk && settings.verify)
        result = verify_memory(port, memory_image.program_range, memory_image.flash);
    return result;
}

// -e: erases the units that hold loaded blocks, then writes and verifies
// those blocks alone, their bytes that no file gave at the erased value.
int write_loaded_blocks(PortHandle port, const Chip& chip)
{
    const std::uint8_t code = find_erase_command();
    if (code == 0)
        return kResultErase;
    ErasePlan erase;
    int result = plan_erase(chip, code, erase);
    if (result == kResultOk)
        result = erase_units(port, chip, code, erase);
    if (result != kResultOk)
        return result;
    fill_unloaded(chip.part->erased_value);
    const AddressRange& program = memory_image.program_range;
    const AddressRange blocks{program.low / kImageBlockSize * kImageBlockSize,
                              program.high / kImageBlockSize * kImageBlockSize + kImageBlockSize - 1};
    const std::uint8_t* data = memory_image.flash + (blocks.low - kFlashBase);
    result = write_memory(port, blocks, data, block_loaded);
    if (result == kResultOk && settings.verify)
        result = verify_memory(port, blocks, data, block_loaded);
    return result;
}

}   // namespace

int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data,
                 bool (*includes)(std::uint32_t address))
{
    std::fprintf(stderr, "Writing memory 0x%08x-0x%08x.\n", range.low, range.high);
    Transfer transfer{.start = range.low, .count = sent_count(range), .sent = data, .includes = includes};
    return transfer_blocks(port, transfer, write_block);
}

int run_write_operation(WritePlan plan)
{
    PortHandle port = kInvalidPort;
    int result = open_link(port);
    Chip chip;
    if (result == kResultOk && write_needs_chip(plan))
        result = check_chip(port, plan, chip);
    // Before the option block, whose write resets the device.
    if (result == kResultOk && (plan & kPlanProgram) != 0)
        result = settings.erase_as_needed ? write_loaded_blocks(port, chip) : write_whole_program(port);
    if (result == kResultOk && (plan & kPlanOptions) != 0) {
        result = write_memory(port, memory_image.option_range, memory_image.option_block);
        if (result == kResultOk && settings.verify)
            std::fputs("The option bytes are not read back: writing them resets the device.\n", stderr);
    }
    // Also after a failed start: a device left in its boot loader is started
    // in its own program again.
    return leave_boot_loader(port, result, plan);
}
