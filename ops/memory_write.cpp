#include "ops/memory_write.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "ops/erase_protection.h"
#include "ops/link_start.h"
#include "ops/memory_verify.h"
#include "ops/page_erase.h"
#include "ops/protection_step.h"
#include "ops/run_record.h"
#include "ops/transfer.h"
#include "ops/write_protection.h"
#include "protocol/boot_loader.h"
#include "protocol/memory.h"

namespace {

BlockOutcome send_block(PortHandle port, Transfer& transfer, std::uint32_t offset, std::uint32_t n)
{
    const std::uint32_t address = transfer.start + offset;
    const BlockOutcome outcome = write_block(port, address, transfer.sent + offset, n, transfer.option_bytes);
    if (outcome == BlockOutcome::done)
        record_written(address, address + n - 1);
    return outcome;
}

int write_transfer(PortHandle port, Transfer& transfer, AddressRange range)
{
    std::fprintf(stderr, "Writing memory 0x%08x-0x%08x.\n", range.low, range.high);
    return transfer_blocks(port, transfer, send_block);
}

// The program's blocks, confirmed: read back whole with -v, else by a
// sample of each unit. An acknowledged erase or write that did nothing
// shows here.
int write_confirmed(PortHandle port, AddressRange range, const std::uint8_t* data, BlockChoice choice,
                    const Chip& chip, const ProtectionState& protection)
{
    WriteSamples samples;
    if (chip.part != nullptr) {
        samples.chip = &chip;
        samples.erased_value = chip.part->erased_value;
        samples.protection = &protection;
    } else {
        samples.erased_value = kErasedValueUnknown;
    }
    Transfer transfer{.start = range.low, .count = sent_count(range), .sent = data, .choice = choice};
    if (!settings.verify && offers_command(boot_loader_info, kCommandReadMemory))
        transfer.samples = &samples;
    int result = write_transfer(port, transfer, range);
    if (result == kResultOk && settings.verify) {
        result = verify_memory(port, range, data, choice);
        if (result != kResultOk)
            hint_write_protection(port, chip);
    } else if (result == kResultOk && transfer.samples == nullptr) {
        std::fputs("The boot loader does not list READ MEMORY, so the write could not be read back.\n", stderr);
    }
    return result;
}

// The default write: a mass erase, then the program from the flash base to
// its highest byte, gaps and all.
int write_whole_program(PortHandle port, const Chip& chip, const ProtectionState& protection)
{
    const int result = erase_flash(port);
    if (result != kResultOk)
        return result;
    return write_confirmed(port, memory_image.program_range, memory_image.flash, {}, chip, protection);
}

// -e's erase command and plan, made before anything is read or erased.
struct EraseStep {
    std::uint8_t code = 0;
    ErasePlan plan;
};

int plan_erase_step(const Chip& chip, EraseStep& erase)
{
    erase.code = find_erase_command();
    return erase.code == 0 ? kResultErase : plan_erase(chip, erase.code, erase.plan);
}

// -e: erases the units that hold loaded blocks, then writes and verifies
// those blocks alone, their bytes that no file gave at the erased value.
int write_loaded_blocks(PortHandle port, const Chip& chip, const EraseStep& erase,
                        const ProtectionState& protection)
{
    if (const int result = erase_units(port, chip, erase.code, erase.plan); result != kResultOk)
        return result;
    // No block reaches into a page that was not erased.
    const BlockChoice choice{block_loaded, write_block_size(*chip.part)};
    fill_unloaded(chip.part->erased_value, choice.block_size);
    const AddressRange& program = memory_image.program_range;
    const std::uint32_t size = choice.block_size;
    const AddressRange blocks{program.low / size * size, program.high / size * size + size - 1};
    const std::uint8_t* data = memory_image.flash + (blocks.low - kFlashBase);
    return write_confirmed(port, blocks, data, choice, chip, protection);
}

// The boot loader programs the option bytes before its last ACK (see
// write_block); the wait for the device's own reset that follows is
// leave_boot_loader's.
int write_option_block(PortHandle port)
{
    const AddressRange& range = memory_image.option_range;
    Transfer transfer{
        .start = range.low, .count = sent_count(range), .sent = memory_image.option_block, .option_bytes = true};
    return write_transfer(port, transfer, range);
}

}   // namespace

int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data, BlockChoice choice)
{
    Transfer transfer{.start = range.low, .count = sent_count(range), .sent = data, .choice = choice};
    return write_transfer(port, transfer, range);
}

int write_planned(PortHandle port, WritePlan plan, const Chip& chip)
{
    int result = kResultOk;
    // Before the option block, whose write resets the device; the write
    // protection is looked at once, before anything is erased, and after
    // -e's plan, which may refuse without asking the device anything.
    const bool program = (plan & kPlanProgram) != 0;
    EraseStep erase;
    PartProtection protection;
    if (program && settings.erase_as_needed)
        result = plan_erase_step(chip, erase);
    if (result == kResultOk && program)
        result = check_write_protection(port, chip, protection);
    if (result == kResultOk && program)
        result = settings.erase_as_needed ? write_loaded_blocks(port, chip, erase, protection.state)
                                          : write_whole_program(port, chip, protection.state);
    if (result == kResultOk && (plan & kPlanOptions) != 0) {
        result = write_option_block(port);
        if (result == kResultOk && settings.verify)
            std::fputs("The option bytes are not read back: writing them resets the device.\n", stderr);
    }
    return result;
}
