#include "link/erase_protection.h"

#include <cstdio>

#include "common/result.h"
#include "link/boot_loader.h"

namespace {

constexpr std::uint8_t kCommandErase = 0x43;
constexpr std::uint8_t kCommandExtendedErase = 0x44;
constexpr std::uint8_t kCommandReadoutProtect = 0x82;
constexpr std::uint8_t kCommandReadoutUnprotect = 0x92;

// Clearing readout protection makes the device erase its flash, so a boot
// loader that refuses the erase command is erased by locking and unlocking.
// The device resets itself after each, and is brought back into its boot loader.
int alternative_erase(PortHandle port)
{
    std::fputs("trying alternative erase...\n", stderr);
    if (const int result = set_protection(port, ProtectionMode::lock); result != kResultOk)
        return result;
    if (!enter_boot_mode(port))
        return kResultErase;
    if (const int result = set_protection(port, ProtectionMode::unlock); result != kResultOk)
        return result;
    return enter_boot_mode(port) ? kResultOk : kResultErase;
}

}  // namespace

int set_protection(PortHandle port, ProtectionMode mode)
{
    port_set_timeouts(port, kLongTimeouts);
    if (mode == ProtectionMode::lock) {
        std::fputs("Lock device...", stderr);
        send_command(port, kCommandReadoutProtect);
    } else {
        std::fputs("Unlock device...", stderr);
        send_command(port, kCommandReadoutUnprotect);
    }
    // One ACK for the command, a second once the new protection state is in place.
    const bool done = read_ack(port) && read_ack(port);
    port_set_timeouts(port, kNormalTimeouts);
    std::fputs(done ? "OK.\n" : "failed.\n", stderr);
    return done ? kResultOk : kResultErase;
}

int erase_flash(PortHandle port)
{
    std::uint8_t code = 0;
    for (std::uint8_t i = 0; i < boot_loader_info.command_count && code == 0; ++i)
        if (boot_loader_info.commands[i] == kCommandErase ||
            boot_loader_info.commands[i] == kCommandExtendedErase)
            code = boot_loader_info.commands[i];
    if (code == 0) {
        std::fputs("Could not erase flash memory.", stderr);
        return kResultErase;
    }

    std::fputs("Erasing flash memory...", stderr);
    send_command(port, code);
    if (!read_ack(port))
        return alternative_erase(port);

    // Mass erase: the global-erase code and its checksum byte.
    static constexpr std::uint8_t kMassErase[] = {0xFF, 0x00};
    static constexpr std::uint8_t kExtendedMassErase[] = {0xFF, 0xFF, 0x00};
    port_set_timeouts(port, kLongTimeouts);
    if (code == kCommandErase)
        port_send(port, kMassErase, sizeof kMassErase);
    else
        port_send(port, kExtendedMassErase, sizeof kExtendedMassErase);
    const bool erased = read_ack(port);
    port_set_timeouts(port, kNormalTimeouts);
    if (!erased)
        return alternative_erase(port);
    std::fputs("OK.\n", stderr);
    return kResultOk;
}

int run_protection_operation()
{
    PortHandle port = kInvalidPort;
    int result = open_link(port);
    if (result != kResultOk)
        return result;
    result = set_protection(port, settings.protection_mode);
    reset_to_run(port);
    return result;
}
