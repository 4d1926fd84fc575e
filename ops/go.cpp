#include "link/go.h"

#include <cstdio>

#include "common/result.h"
#include "image/memory_image.h"
#include "link/boot_loader.h"
#include "link/transfer.h"

namespace {

constexpr std::uint8_t kCommandGo = 0x21;

struct Region {
    std::uint32_t low;
    std::uint32_t high;   // inclusive
};

constexpr Region kFlash = {kFlashBase, kFlashRegionHigh};
constexpr Region kRam = {0x20000000, 0x3FFFFFFF};
constexpr Region kCoupledRam = {0x10000000, 0x1000FFFF};

bool within(Region region, std::uint32_t address)
{
    return address >= region.low && address <= region.high;
}

// The stack grows downwards from the stack pointer, which may stand one
// above the end of its RAM.
bool stack_plausible(std::uint32_t stack)
{
    const auto in_or_above = [stack](Region region) {
        return within(region, stack) || stack == region.high + 1;
    };
    return stack % 4 == 0 && (in_or_above(kRam) || in_or_above(kCoupledRam));
}

// A Cortex-M runs Thumb code only: a vector's bit 0 is set.
bool reset_plausible(std::uint32_t reset)
{
    return reset % 2 == 1 && within(kFlash, reset);
}

std::uint32_t image_word(std::uint32_t address)
{
    const std::uint8_t* bytes = memory_image.flash + (address - kFlashBase);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The program just written should hold a vector where GO jumps through; the
// boot loader takes any address, and a wrong one crashes the device quietly.
// A warning, not a refusal: a program may set up its vector in its own way.
void check_vector(std::uint32_t address)
{
    if (!within(kFlash, address))
        return;   // nothing was written outside flash
    const AddressRange& program = memory_image.program_range;
    const std::uint32_t written_end = program.low + sent_count(program) - 1;
    if (address < program.low || address > written_end - 7) {
        // After a mass erase nothing is there; -e keeps what lay around the
        // files, such as a boot loader of the board's own.
        if (!settings.erase_as_needed)
            std::fprintf(stderr,
                         "Warning: nothing was written at 0x%08x after the erase, where GO starts the "
                         "program.\n",
                         address);
        return;
    }
    const std::uint32_t stack = image_word(address);
    const std::uint32_t reset = image_word(address + 4);
    if (!stack_plausible(stack) || !reset_plausible(reset))
        std::fprintf(stderr,
                     "Warning: the vector at 0x%08x does not look like a program's: stack pointer "
                     "0x%08x, reset address 0x%08x.\n",
                     address, stack, reset);
}

bool go_listed()
{
    for (std::uint8_t i = 0; i < boot_loader_info.command_count; ++i)
        if (boot_loader_info.commands[i] == kCommandGo)
            return true;
    return false;
}

int go_failed(const char* reason)
{
    std::fprintf(stderr, "failed.\n%s\n", reason);
    note_stray_bytes();
    return kResultErase;
}

}   // namespace

bool go_address_allowed(std::uint32_t address)
{
    return within(kFlash, address) || within(kRam, address) || within(kCoupledRam, address);
}

int start_program(PortHandle port, std::uint32_t address, bool device_reset)
{
    std::fprintf(stderr, "Starting the program at 0x%08x...", address);
    if (!go_listed())
        return go_failed("The boot loader does not list GO: set BOOT0 low and reset the device to start "
                         "its program.");
    if (device_reset && !start_boot_loader(port))
        return go_failed("The boot loader did not come back after the option bytes were written.");
    // First, so that a later reset starts the program as well.
    select_run_level(port);
    send_command(port, kCommandGo);
    Reply reply = read_reply(port);
    if (reply == Reply::ack) {
        send_address(port, address);
        reply = read_reply(port);
        if (reply == Reply::ack) {
            std::fputs("OK.\n", stderr);
            note_stray_bytes();
            return kResultOk;
        }
        if (reply != Reply::silent)
            return go_failed("The boot loader refused the address: this device has no flash or RAM there.");
    } else if (reply != Reply::silent) {
        std::fputs("failed.\n", stderr);
        print_protection_hint();   // a protected boot loader refuses GO
        return kResultErase;
    }
    return go_failed("The boot loader did not answer GO.");
}

int leave_boot_loader(PortHandle port, int result, WritePlan written)
{
    if (result == kResultOk && settings.go) {
        if ((written & kPlanProgram) != 0)
            check_vector(settings.go_address);
        result = start_program(port, settings.go_address, (written & kPlanOptions) != 0);
        // No reset after GO: it would start the program a second time.
        if (result == kResultOk)
            return result;
    }
    reset_to_run(port);
    return result;
}

int run_go_operation()
{
    PortHandle port = kInvalidPort;
    const int result = open_link(port);
    // Also after a failed start, as after a write: a device left in its boot
    // loader is started in its own program where the lines are wired.
    return leave_boot_loader(port, result, 0);
}
