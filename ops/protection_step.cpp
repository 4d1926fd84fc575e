#include "ops/protection_step.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "image/memory_image.h"
#include "ops/device_report.h"

namespace {

// Whether count bytes from address hold a byte of the program a default
// write sends, gaps included.
bool in_program(std::uint32_t address, std::uint32_t count)
{
    const AddressRange& program = memory_image.program_range;
    return program.high != 0 && address <= program.high && address + count > program.low;
}

bool protected_in_program(const Chip& chip, const ProtectionState& state)
{
    for (std::uint32_t index = 0; index < state.unit_count; ++index) {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
        if (unit_protected(state, index) && unit_span(chip, index, address, size) && in_program(address, size))
            return true;
    }
    return false;
}

// After the line of the protected units, for a default write: why units
// outside the program count, and the way round them.
void print_mass_erase_note(const Chip& chip, const ProtectionState& state)
{
    if (mass_erase_stopped(state))
        std::fprintf(stderr,
                     "On the %s a write-protected unit stops the whole mass erase, which the boot loader "
                     "acknowledges all the same; -e erases only the pages or sectors the files cover.\n",
                     chip.part->name);
    else if (!protected_in_program(chip, state))
        std::fputs("The mass erase of a default write would meet them; -e erases only the pages or sectors the "
                   "files cover.\n",
                   stderr);
}

}   // namespace

int check_write_protection(PortHandle port, const Chip& chip, PartProtection& protection)
{
    protection = {};
    if (chip.part == nullptr)
        return kResultOk;
    read_part_protection(port, chip, protection);
    const ProtectionState& state = protection.state;
    if (!protection_known(state)) {
        // -i has said it already.
        if (state.status == ProtectionStatus::not_read && !(settings.show_device && shown_device.identified)) {
            char gap[96];
            describe_protection_gap(protection, gap, sizeof gap);
            std::fprintf(stderr, "Write protection: %s.\n", gap);
        }
        return kResultOk;
    }
    if (settings.erase_as_needed)
        return print_protected_units(chip, state, range_loaded) ? kResultErase : kResultOk;
    if (!print_protected_units(chip, state, nullptr))
        return kResultOk;
    print_mass_erase_note(chip, state);
    return kResultErase;
}
