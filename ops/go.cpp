#include "ops/go.h"

#include <cstdio>

#include "common/result.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/link_start.h"
#include "ops/long_wait.h"
#include "ops/notes.h"
#include "ops/transfer.h"
#include "protocol/go.h"

namespace {

// The stack grows downwards from the stack pointer, which may stand one
// above the end of its RAM.
bool stack_plausible(std::uint32_t stack)
{
    const auto in_or_above = [stack](MemoryRegion region) {
        return within(region, stack) || stack == region.high + 1;
    };
    return stack % 4 == 0 && (in_or_above(kRamRegion) || in_or_above(kCoupledRamRegion));
}

// A Cortex-M runs Thumb code only: a vector's bit 0 is set.
bool reset_plausible(std::uint32_t reset)
{
    return reset % 2 == 1 && within(kFlashRegion, reset);
}

// GO at a stack pointer in CCM RAM or near the end of its RAM, on the boot
// loader versions that AN2606 says fail there: a warning each, since the
// program may yet start (it may enable the CCM RAM before its first push).
void check_stack_for_loader(std::uint32_t stack)
{
    char loader[kLimitedLoaderSize];
    describe_limited_loader(kCcmOffAfterGo, loader, sizeof loader);
    if (loader_may_have(kCcmOffAfterGo) &&
        (within(kCoupledRamRegion, stack) || stack == kCoupledRamRegion.high + 1))
        std::fprintf(
            stderr,
            "Warning: %s turns the CCM RAM's clock off at GO (AN2606), and the stack pointer "
            "0x%08x lies there: the program cannot use its stack until it turns the clock back on.\n",
            loader, stack);
    describe_limited_loader(kStackBelowRamEnd, loader, sizeof loader);
    if (loader_may_have(kStackBelowRamEnd) && boot_loader_facts.signature != nullptr) {
        const std::uint32_t end = ram_range_end(*boot_loader_facts.signature, stack - 1);
        if (end != 0 && stack > end + 1 - 16)
            std::fprintf(stderr,
                         "Warning: %s fails GO with a stack pointer less than 16 bytes below the end of its "
                         "RAM (AN2606): 0x%08x, the RAM ending at 0x%08x.\n",
                         loader, stack, end);
    }
}

std::uint32_t image_word(std::uint32_t address)
{
    const std::uint8_t* bytes = memory_image.flash + (address - kFlashBase);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Whether this run wrote the word at address: with -e, the bytes the files
// loaded (the rest of the flash is as an earlier run left it); by default,
// the whole range sent, its gaps as 0x00.
bool word_written(std::uint32_t address)
{
    if (settings.erase_as_needed) {
        for (std::uint32_t i = 0; i < 4; ++i)
            if (!byte_loaded(address + i))
                return false;
        return true;
    }
    const AddressRange& program = memory_image.program_range;
    const std::uint32_t written_end = program.low + sent_count(program) - 1;
    return address >= program.low && address <= written_end && written_end - address >= 3;
}

// Whether -e erased the unit that holds address: it erases each unit that
// holds a loaded byte.
bool erased_by_write(const Chip* chip, std::uint32_t address)
{
    EraseUnit unit;
    return chip != nullptr && find_unit(*chip, address, unit) == UnitLookup::ok &&
           range_loaded(unit.address, unit.size);
}

// The program just written should hold a vector where GO jumps through; the
// boot loader takes any address, and a wrong one crashes the device quietly.
// A warning, not a refusal: a program may set up its vector in its own way.
void check_vector(std::uint32_t address, const Chip* erased_on)
{
    if (!within(kFlashRegion, address))
        return;   // nothing was written outside flash
    const bool stack_written = word_written(address);
    const bool reset_written = word_written(address + 4);
    if (!stack_written && !reset_written) {
        // After a mass erase nothing is there, nor in a unit -e erased;
        // elsewhere -e keeps what lay around the files, such as a boot
        // loader of the board's own.
        if (!settings.erase_as_needed || erased_by_write(erased_on, address))
            std::fprintf(stderr,
                         "Warning: nothing was written at 0x%08x after the erase, where GO starts the "
                         "program.\n",
                         address);
        return;
    }
    const std::uint32_t stack = image_word(address);
    const std::uint32_t reset = image_word(address + 4);
    if (stack_written != reset_written) {
        std::fprintf(stderr,
                     stack_written ? "Warning: of the vector at 0x%08x only the stack pointer (0x%08x) was "
                                     "written, not the reset address at 0x%08x.\n"
                                   : "Warning: of the vector at 0x%08x only the reset address (0x%08x) was "
                                     "written, not the stack pointer at 0x%08x.\n",
                     address, stack_written ? stack : reset, stack_written ? address + 4 : address);
        return;
    }
    if (!stack_plausible(stack) || !reset_plausible(reset))
        std::fprintf(stderr,
                     "Warning: the vector at 0x%08x does not look like a program's: stack pointer "
                     "0x%08x, reset address 0x%08x.\n",
                     address, stack, reset);
    else
        check_stack_for_loader(stack);
}

int go_failed(const char* reason)
{
    std::fprintf(stderr, "failed.\n%s\n", reason);
    note_stray_bytes();
    return kResultErase;
}

}   // namespace

int start_program(PortHandle port, std::uint32_t address, bool device_reset, const char* shown_unprotected)
{
    std::fprintf(stderr, "Starting the program at 0x%08x...", address);
    if (!offers_command(boot_loader_info, kCommandGo))
        return go_failed("The boot loader does not list GO: set BOOT0 low and reset the device to start "
                         "its program.");
    // The RAM the boot loader keeps for itself it refuses; said before GO is sent.
    if (ram_refused(address, address)) {
        std::fputs("failed.\n", stderr);
        print_ram_refusal(address, address, "GO");
        return kResultErase;
    }
    if (device_reset && !start_boot_loader(port))
        return go_failed("The boot loader did not come back after the option bytes were written.");
    // First, so that a later reset starts the program as well.
    select_run_level(port);
    switch (go_to(port, address)) {
    case GoOutcome::started:
        std::fputs("OK.\n", stderr);
        note_stray_bytes();
        return kResultOk;
    case GoOutcome::address_refused:
        return go_failed("The boot loader refused the address: this device has no flash or RAM there.");
    case GoOutcome::command_refused:
        if (shown_unprotected != nullptr) {
            char reason[192];
            std::snprintf(reason, sizeof reason,
                          "The boot loader refused GO, though it has just %s, which it would not under readout "
                          "protection: reset the device to start its program.",
                          shown_unprotected);
            return go_failed(reason);
        }
        std::fputs("failed.\n", stderr);
        print_protection_hint();   // a protected boot loader refuses GO
        return kResultErase;
    case GoOutcome::silent:
        break;
    }
    return go_failed("The boot loader did not answer GO.");
}

int leave_boot_loader(PortHandle port, int result, WritePlan written, bool memory_read, const Chip* erased_on)
{
    // Most parts reset themselves after an option write to load the new
    // values, and a reset of ours meanwhile could load mismatched ones: their
    // own is waited for first. A boot loader that answered is listening, and
    // GO needs no new start.
    bool listening = true;
    if (result == kResultOk && (written & kPlanOptions) != 0) {
        const SliceEnd back = await_device_back(port, 0, kOptionResetWaitSeconds, false);
        listening = back == SliceEnd::ack || back == SliceEnd::nack;
        if (!listening)
            std::fprintf(stderr,
                         "The device did not come back within %u s after the option bytes were written.\n",
                         static_cast<unsigned>(kOptionResetWaitSeconds));
    }
    if (result == kResultOk && settings.go) {
        if ((written & kPlanProgram) != 0)
            check_vector(settings.go_address, erased_on);
        // A boot loader under readout protection refuses WRITE MEMORY and
        // READ MEMORY: a program just written or memory just read shows that
        // it is not set, unless option bytes written after it have set it.
        const bool options = (written & kPlanOptions) != 0;
        const char* shown_unprotected = nullptr;
        if (memory_read)
            shown_unprotected = "answered the read";
        else if ((written & kPlanProgram) != 0 && !options)
            shown_unprotected = "taken the program";
        result = start_program(port, settings.go_address, !listening, shown_unprotected);
        // No reset after GO: it would start the program a second time.
        if (result == kResultOk)
            return result;
    }
    reset_to_run(port);
    return result;
}
