#include "ops/erase_protection.h"

#include <cstdio>

#include "common/result.h"
#include "ops/link_start.h"
#include "ops/notes.h"
#include "protocol/erase.h"
#include "protocol/protection.h"

namespace {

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
    if (result == kResultOk && !start_boot_loader(port))
        result = kResultErase;
    if (result == kResultOk)
        result = set_protection(port, ProtectionMode::unlock);
    if (result == kResultOk && !start_boot_loader(port))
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
    std::fputs(mode == ProtectionMode::lock ? "Lock device..." : "Unlock device...", stderr);
    // One ACK for the command, a second once the new protection state is in place.
    bool done = request_protection(port, mode);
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
    if (const std::uint8_t code = listed_erase_command(boot_loader_info); code != 0)
        return code;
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
    Reply answer = request_erase(port, code);
    if (answer == Reply::ack) {
        use_timeouts(port, kMassEraseSliceTimeouts);
        send_global_erase(port, code);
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
