#include "ops/write_protection.h"

#include <cstdio>

#include "chip/write_protection.h"
#include "common/records.h"
#include "common/result.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/chip_id.h"
#include "ops/device_report.h"
#include "ops/device_return.h"
#include "ops/link_start.h"
#include "ops/long_wait.h"
#include "ops/notes.h"
#include "ops/page_erase.h"
#include "protocol/boot_loader.h"
#include "protocol/get_id.h"
#include "protocol/memory.h"
#include "protocol/write_protection.h"

namespace {

// The second ACK comes once the option bytes hold the new protection.
Reply await_option_programming(PortHandle port)
{
    use_timeouts(port, kOptionProgrammingTimeouts);
    const Reply answer = read_reply(port);
    use_timeouts(port, kNormalTimeouts);
    return answer;
}

// Unit names, printed as ranges: "0-3, 8".
struct UnitSet {
    bool has[kMaxProtectionUnits] = {};
    std::uint32_t count = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

void include_unit(UnitSet& set, std::uint32_t unit)
{
    if (unit >= kMaxProtectionUnits || set.has[unit])
        return;
    set.has[unit] = true;
    set.first = set.count == 0 || unit < set.first ? unit : set.first;
    set.last = unit > set.last ? unit : set.last;
    ++set.count;
}

void print_units(const UnitSet& set)
{
    for (std::uint32_t unit = set.first; unit <= set.last; ++unit) {
        if (!set.has[unit])
            continue;
        std::uint32_t end = unit;
        while (end + 1 <= set.last && set.has[end + 1])
            ++end;
        std::fprintf(stderr, "%s%u", unit == set.first ? "" : ", ", unit);
        if (end != unit)
            std::fprintf(stderr, "-%u", end);
        unit = end;
    }
}

const char* unit_word(const Chip& chip, bool plural)
{
    if (units_are_sectors(chip))
        return plural ? "sectors" : "sector";
    return plural ? "pages" : "page";
}

// The names of the protected units that hold a wanted byte.
void protected_units(const Chip& chip, const ProtectionState& state,
                     bool (*wanted)(std::uint32_t address, std::uint32_t count), UnitSet& units)
{
    for (std::uint32_t unit = 0; unit < state.unit_count; ++unit) {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
        if (unit_protected(state, unit) && unit_span(chip, unit, address, size) &&
            (wanted == nullptr || wanted(address, size)))
            include_unit(units, unit_name(chip, state, unit));
    }
}

// The part for a command that must know it: -i's, or GET ID's now.
bool known_chip(PortHandle port, Chip& chip)
{
    if (settings.show_device && shown_device.identified) {
        chip = shown_device.chip;
        return true;
    }
    return identify_chip(port, chip) == kResultOk;
}

// WRITE PROTECT takes any code (AN3155), and a typo would replace the
// protection in force: the codes are checked against the part first. 0 or 4.
int check_codes(bool identified, const Chip& chip)
{
    if (!identified) {
        std::fputs(offers_command(boot_loader_info, kCommandGetId)
                       ? "--write-protect needs to know the part, and GET ID failed: nothing was sent.\n"
                       : "--write-protect needs to know the part, and the boot loader does not offer GET ID: "
                         "nothing was sent.\n",
                   stderr);
        return kResultErase;
    }
    if (chip.part == nullptr) {
        std::fprintf(stderr,
                     "Product ID 0x%03X is not in the parts table, so its write protection codes are unknown: "
                     "nothing was sent.\n",
                     chip.product_id);
        return kResultErase;
    }
    const WriteProtection* protection = find_write_protection(chip.product_id);
    if (protection == nullptr) {
        std::fprintf(stderr,
                     "The parts table does not give the write protection groups of the %s: nothing was sent.\n",
                     chip.part->name);
        return kResultErase;
    }
    if (!has_protection_bits(*protection)) {
        std::fprintf(stderr,
                     "The %s keeps its write protection as start-end page areas, and no document gives how its "
                     "boot loader takes WRITE PROTECT's codes: nothing was sent.\n",
                     chip.part->name);
        return kResultErase;
    }
    for (std::uint16_t i = 0; i < settings.protect_code_count; ++i) {
        if (settings.protect_codes[i] >= protection->code_count) {
            std::fprintf(stderr,
                         "The %s takes write protection codes 0-%u, and %u is not one: nothing was sent.\n",
                         chip.part->name, protection->code_count - 1u, settings.protect_codes[i]);
            return kResultErase;
        }
    }
    return kResultOk;
}

// While SPRMOD is set the bits are proprietary-code protection, which
// neither command may change (RM0090 §3.7.5). 0 or 4.
int check_protection_mode(PortHandle port, const Chip& chip)
{
    const WriteProtection* protection = chip.part != nullptr ? find_write_protection(chip.product_id) : nullptr;
    if (protection == nullptr || protection->mode_bit == kNoModeBit)
        return kResultOk;
    PartProtection found;
    read_part_protection(port, chip, found);
    if (!found.state.proprietary_mode)
        return kResultOk;
    std::fprintf(stderr,
                 "SPRMOD is set on the %s: its write protection bits select proprietary-code protection, which "
                 "only clearing readout protection (level 1 to 0) removes. Nothing was sent.\n",
                 chip.part->name);
    return kResultErase;
}

// Readout protection refuses both commands, and READ MEMORY and WRITE
// MEMORY as well: where this run had one of those taken, it is not the cause.
void explain_refusal(bool protect)
{
    const MemoryAccess access = memory_access();
    if (access.taken)
        std::fprintf(stderr,
                     "The boot loader refused %s, though it took READ MEMORY or WRITE MEMORY in this run, which "
                     "it would not under readout protection.\n",
                     protect ? "WRITE PROTECT" : "WRITE UNPROTECT");
    else if (access.refused)
        print_protection_hint();
    else
        std::fprintf(stderr, "The boot loader refused %s: readout protection would, and -i tells whether it is set.\n",
                     protect ? "WRITE PROTECT" : "WRITE UNPROTECT");
}

// Sends the command and waits for its second ACK: 0 or 4, the step line completed.
int send_change(PortHandle port, bool protect)
{
    std::fputs(protect ? "Setting write protection..." : "Removing write protection...", stderr);
    const Reply answer = protect ? request_write_protect(port, settings.protect_codes, settings.protect_code_count)
                                 : request_write_unprotect(port);
    Reply done = answer;
    if (answer == Reply::ack)
        done = await_option_programming(port);
    if (done == Reply::ack) {
        std::fputs("OK.\n", stderr);
        note_stray_bytes();
        return kResultOk;
    }
    std::fputs("failed.\n", stderr);
    if (answer == Reply::nack)
        explain_refusal(protect);
    else if (answer == Reply::silent)
        std::fputs("The boot loader did not answer the command.\n", stderr);
    else if (done == Reply::nack)
        std::fputs("The boot loader refused to change the write protection.\n", stderr);
    else
        std::fputs("The boot loader did not say that the option bytes were programmed.\n", stderr);
    note_stray_bytes();
    return kResultErase;
}

}   // namespace

void read_part_protection(PortHandle port, const Chip& chip, PartProtection& protection)
{
    protection = {};
    ProtectionReads reads;
    mark_not_read(chip, protection.state);
    if (!protection_reads(chip, reads))
        return;   // not_known: nothing to read
    if (!offers_command(boot_loader_info, kCommandReadMemory)) {
        protection.failure = ProtectionReadFailure::no_read_memory;
        return;
    }
    std::uint8_t bytes[kMaxProtectionBytes] = {};
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < reads.count; ++i) {
        const ProtectionSpan& span = reads.spans[i];
        const BlockOutcome outcome = read_block(port, span.address, bytes + at, span.size);
        if (outcome != BlockOutcome::done) {
            protection.failure =
                outcome == BlockOutcome::refused ? ProtectionReadFailure::refused : ProtectionReadFailure::no_answer;
            protection.failed_address = span.address;
            return;
        }
        at += span.size;
    }
    decode_protection(chip, bytes, protection.state);
}

void describe_protection_gap(const PartProtection& protection, char* out, std::size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (protection.state.status == ProtectionStatus::not_known) {
        switch (protection.state.unknown) {
        case UnknownReason::no_document:
            std::snprintf(out, size, "not known for this part");
            return;
        case UnknownReason::layout_open:
            std::snprintf(out, size, "not known, since the dual-bank option could not be read");
            return;
        case UnknownReason::layout_undescribed:
            std::snprintf(out, size, "not known for this part in the bank mode that its dual-bank option selects");
            return;
        case UnknownReason::widths_differ:
            std::snprintf(out, size,
                          "not known, since the documents give its option fields different widths, and the "
                          "bytes read differently in each");
            return;
        }
        return;
    }
    switch (protection.failure) {
    case ProtectionReadFailure::none:
        return;
    case ProtectionReadFailure::no_read_memory:
        std::snprintf(out, size, "not read, since the boot loader does not offer READ MEMORY");
        return;
    case ProtectionReadFailure::refused:
        std::snprintf(out, size, "not read, since readout protection refuses READ MEMORY");
        return;
    case ProtectionReadFailure::no_answer:
        std::snprintf(out, size, "not read, the boot loader did not answer READ MEMORY at 0x%08x",
                      protection.failed_address);
        return;
    }
}

bool print_protected_units(const Chip& chip, const ProtectionState& state,
                           bool (*wanted)(std::uint32_t address, std::uint32_t count))
{
    UnitSet units;
    protected_units(chip, state, wanted, units);
    if (units.count == 0)
        return false;
    const bool plural = units.count > 1;
    const char* word = unit_word(chip, plural);
    std::fprintf(stderr, "%c%s ", word[0] - 'a' + 'A', word + 1);
    print_units(units);
    if (state.proprietary_mode)
        std::fprintf(stderr,
                     " %s protected as proprietary code (SPRMOD is set): only clearing readout protection "
                     "(level 1 to 0) removes that.\n",
                     plural ? "are" : "is");
    else
        std::fprintf(stderr, " %s write-protected: --write-unprotect removes the protection.\n",
                     plural ? "are" : "is");
    return true;
}

void print_write_protection(PortHandle port, const Chip& chip)
{
    PartProtection protection;
    read_part_protection(port, chip, protection);
    const ProtectionState& state = protection.state;
    if (!protection_known(state)) {
        char gap[160];
        describe_protection_gap(protection, gap, sizeof gap);
        std::fprintf(stderr, "Write protection: %s.\n", gap);
        return;
    }
    UnitSet units;
    protected_units(chip, state, nullptr, units);
    std::fputs("Write protection: ", stderr);
    if (units.count == 0) {
        std::fputs(state.proprietary_mode ? "none, and SPRMOD is set.\n" : "none.\n", stderr);
    } else {
        std::fprintf(stderr, "%s ", unit_word(chip, units.count > 1));
        print_units(units);
        std::fputs(state.proprietary_mode ? ", as proprietary code (SPRMOD is set).\n" : ".\n", stderr);
    }
    if (state.status == ProtectionStatus::mismatch)
        std::fprintf(stderr,
                     "Write protection: the option byte and its complement do not match at 0x%08x, so its "
                     "bits claim no protection.\n",
                     state.mismatched_at);
}

void hint_write_protection(PortHandle port, const Chip& chip)
{
    const Chip& known = chip.part != nullptr || !shown_device.identified ? chip : shown_device.chip;
    PartProtection protection;
    read_part_protection(port, known, protection);
    print_protected_units(known, protection.state, nullptr);
}

int change_write_protection(PortHandle port)
{
    const bool protect = settings.write_protection == WriteProtectionRequest::protect;
    const std::uint8_t code = protect ? kCommandWriteProtect : kCommandWriteUnprotect;
    if (!offers_command(boot_loader_info, code)) {
        std::fprintf(stderr, "The boot loader does not list %s (0x%02X).\n",
                     protect ? "WRITE PROTECT" : "WRITE UNPROTECT", code);
        return kResultErase;
    }
    Chip chip;
    const bool identified = known_chip(port, chip);
    int result = protect ? check_codes(identified, chip) : kResultOk;
    if (result == kResultOk)
        result = check_protection_mode(port, chip);
    if (result != kResultOk)
        return result;
    const bool power_cycle = identified && option_launch_may_be_missing(port, chip);
    result = send_change(port, protect);
    if (result != kResultOk)
        return result;
    // Some boot loaders reset the device after the command and some do not
    // (AN3155): its own reset is waited for, and ours follows only where it
    // did not come.
    const DeviceReturn device = bring_device_back(port, 0, kOptionResetWaitSeconds, false);
    if (!device.back) {
        if (device.waited == SliceEnd::gone)
            print_port_gone();
        else if (device.reset_avoided)
            print_power_cycle_needed();
        else
            std::fprintf(stderr,
                         "The boot loader did not come back after the change: no answer for %u s, nor after a "
                         "reset.\n",
                         static_cast<unsigned>(kOptionResetWaitSeconds));
        return kResultErase;
    }
    if (power_cycle) {
        char loader[kLimitedLoaderSize];
        describe_limited_loader(kOptionLaunchMissing, loader, sizeof loader);
        std::fprintf(stderr,
                     "Power-cycle the device for the change to take effect: %s does not load new option "
                     "bytes (AN2606).\n",
                     loader);
    }
    return kResultOk;
}
