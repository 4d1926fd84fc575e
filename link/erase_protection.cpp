#include "link/erase_protection.h"

#include <cstdio>

#include "common/result.h"
#include "link/boot_loader.h"

namespace {

constexpr std::uint8_t kCommandReadoutProtect = 0x82;
constexpr std::uint8_t kCommandReadoutUnprotect = 0x92;

// The dots start once the wait has lasted this long: a fast erase looks as it always did.
constexpr std::uint32_t kQuietSeconds = 2;

enum class Answer { ack, refused, silent };

Answer read_answer(PortHandle port)
{
    // Any byte but ACK is a refusal: only silence leaves the erase unsettled.
    switch (read_reply(port)) {
    case Reply::ack:
        return Answer::ack;
    case Reply::silent:
        return Answer::silent;
    default:
        return Answer::refused;
    }
}

// Waits, under kMassEraseSliceTimeouts, for the ACK that ends a mass erase;
// then sets the normal timeouts.
Answer await_mass_erase(PortHandle port)
{
    Answer answer = Answer::silent;
    for (std::uint32_t second = 0; second < kMassEraseWaitSeconds && answer == Answer::silent; ++second) {
        if (second >= kQuietSeconds)
            std::fputc('.', stderr);
        answer = read_answer(port);
    }
    // Unchecked: only a port that is gone refuses timeouts, and the next read shows it.
    port_set_timeouts(port, kNormalTimeouts);
    return answer;
}

// Clearing readout protection makes the device erase its flash, so a boot
// loader that refuses the erase command is erased by locking and unlocking.
// The device resets itself after each, and is brought back into its boot loader.
int alternative_erase(PortHandle port)
{
    std::fputs("trying alternative erase...\n", stderr);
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
    // Unchecked: only a port that is gone refuses timeouts, and the next read shows it.
    port_set_timeouts(port, kLongTimeouts);
    if (mode == ProtectionMode::lock) {
        std::fputs("Lock device...", stderr);
        send_command(port, kCommandReadoutProtect);
    } else {
        std::fputs("Unlock device...", stderr);
        send_command(port, kCommandReadoutUnprotect);
    }
    // One ACK for the command, a second once the new protection state is in place.
    bool done = read_ack(port);
    // Timeouts unchecked: only a port that is gone refuses them, and the next read shows it.
    if (done) {
        port_set_timeouts(port, kMassEraseSliceTimeouts);
        done = await_mass_erase(port) == Answer::ack;
    } else {
        port_set_timeouts(port, kNormalTimeouts);
    }
    std::fputs(done ? "OK.\n" : "failed.\n", stderr);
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
    Answer answer = read_answer(port);
    if (answer == Answer::ack) {
        // Mass erase: the global-erase code and its checksum byte.
        static constexpr std::uint8_t kMassErase[] = {0xFF, 0x00};
        static constexpr std::uint8_t kExtendedMassErase[] = {0xFF, 0xFF, 0x00};
        // Unchecked: only a port that is gone refuses timeouts, and bytes that
        // did not go out get no ACK; the wait below shows both.
        port_set_timeouts(port, kMassEraseSliceTimeouts);
        if (code == kCommandErase)
            port_send(port, kMassErase, sizeof kMassErase);
        else
            port_send(port, kExtendedMassErase, sizeof kExtendedMassErase);
        answer = await_mass_erase(port);
    }
    // Only a refusal says the boot loader will not erase; silence may be a
    // device still busy erasing, which must not be sent protection commands.
    if (answer == Answer::refused)
        return alternative_erase(port);
    std::fputs(answer == Answer::ack ? "OK.\n" : "failed.\n", stderr);
    return answer == Answer::ack ? kResultOk : kResultErase;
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
