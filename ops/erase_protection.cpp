#include "link/erase_protection.h"

#include <cstdio>

#include "common/result.h"
#include "link/boot_loader.h"

namespace {

constexpr std::uint8_t kCommandReadoutProtect = 0x82;
constexpr std::uint8_t kCommandReadoutUnprotect = 0x92;

// The dots start once the wait has lasted this long: a fast erase looks as it always did.
constexpr std::uint32_t kQuietSeconds = 2;

// Waits, under kMassEraseSliceTimeouts, for the ACK that ends a mass erase;
// then the normal timeouts are back.
Reply await_mass_erase(PortHandle port)
{
    Reply answer = Reply::silent;
    for (std::uint32_t second = 0; second < kMassEraseWaitSeconds && answer == Reply::silent; ++second) {
        if (second >= kQuietSeconds)
            std::fputc('.', stderr);
        answer = read_reply(port);
    }
    use_timeouts(port, kNormalTimeouts);
    return answer;
}

// Clearing readout protection makes the device erase its flash, so a boot
// loader that refuses the erase command is erased by locking and unlocking.
// The device resets itself after each, and is brought back into its boot loader.
int alternative_erase(PortHandle port)
{
    std::fputs("trying alternative erase...\n", stderr);
    note_stray_bytes();
    int result = set_protection(port, ProtectionMode::lock);
    if (result == kResultOk && !enter_boot_mode(port))
        result = kResultErase;
    if (result == kResultOk)
        result = set_protection(port, ProtectionMode::unlock);
    if (result == kResultOk && !enter_boot_mode(port))
        result = kResultErase;
    // A protected boot loader refuses both the erase and the lock; and a
    // device this left locked needs the same way out.
    if (result != kResultOk)
        print_protection_hint();
    return result;
}

}   // namespace

int set_protection(PortHandle port, ProtectionMode mode)
{
    use_timeouts(port, kLongTimeouts);
    if (mode == ProtectionMode::lock) {
        std::fputs("Lock device...", stderr);
        send_command(port, kCommandReadoutProtect);
    } else {
        std::fputs("Unlock device...", stderr);
        send_command(port, kCommandReadoutUnprotect);
    }
    // One ACK for the command, a second once the new protection state is in place.
    bool done = read_ack(port);
    if (done) {
        use_timeouts(port, kMassEraseSliceTimeouts);
        done = await_mass_erase(port) == Reply::ack;
    } else {
        use_timeouts(port, kNormalTimeouts);
    }
    std::fputs(done ? "OK.\n" : "failed.\n", stderr);
    note_stray_bytes();
    return done ? kResultOk : kResultErase;
}

std::uint8_t find_erase_command()
{
    for (std::uint8_t i = 0; i < boot_loader_info.command_count; ++i)
        if (boot_loader_info.commands[i] == kCommandErase ||
            boot_loader_info.commands[i] == kCommandExtendedErase)
            return boot_loader_info.commands[i];
    std::fputs("Could not erase flash memory.\n"
               "The boot loader lists neither ERASE nor EXTENDED ERASE.\n",
               stderr);
    return 0;
}

int erase_flash(PortHandle port)
{
    const std::uint8_t code = find_erase_command();
    if (code == 0)
        return kResultErase;

    std::fputs("Erasing flash memory...", stderr);
    send_command(port, code);
    Reply answer = read_reply(port);
    if (answer == Reply::ack) {
        // Mass erase: the global-erase code and its checksum byte.
        static constexpr std::uint8_t kMassErase[] = {0xFF, 0x00};
        static constexpr std::uint8_t kExtendedMassErase[] = {0xFF, 0xFF, 0x00};
        // Unchecked: bytes that did not go out get no ACK, which the wait below shows.
        use_timeouts(port, kMassEraseSliceTimeouts);
        if (code == kCommandErase)
            send_bytes(port, kMassErase, sizeof kMassErase);
        else
            send_bytes(port, kExtendedMassErase, sizeof kExtendedMassErase);
        answer = await_mass_erase(port);
    }
    // Only a NACK says the boot loader will not erase; silence may be a
    // device still busy erasing, which must not be sent protection commands.
    if (answer == Reply::nack)
        return alternative_erase(port);
    std::fputs(answer == Reply::ack ? "OK.\n" : "failed.\n", stderr);
    note_stray_bytes();
    return answer == Reply::ack ? kResultOk : kResultErase;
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
