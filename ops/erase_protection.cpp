#include "ops/erase_protection.h"

#include <cstdio>

#include "chip/device_waits.h"
#include "common/result.h"
#include "ops/chip_id.h"
#include "ops/device_return.h"
#include "ops/link_start.h"
#include "ops/notes.h"
#include "ops/run_record.h"
#include "protocol/erase.h"
#include "protocol/protection.h"

namespace {

// Waits, under kMassEraseSliceTimeouts, for the ACK that ends a mass erase;
// then the normal timeouts are back.
SliceEnd await_mass_erase(PortHandle port)
{
    std::uint32_t waited = 0;
    const SliceEnd end = await_slices(port, kMassEraseWaitSeconds, waited);
    use_timeouts(port, kNormalTimeouts);
    return end;
}

// How a protection command ended.
enum class ProtectionEnd {
    done,
    refused,      // the command was not acknowledged: nothing changed
    unfinished,   // acknowledged once, but the second ACK did not come
    not_back,     // READOUT UNPROTECT done, but its boot loader did not come back
};

// READOUT UNPROTECT's second ACK comes before the mass erase and the reload
// of the option bytes that follow it (AN3155: wait the part's mass-erase
// time before connecting again), and a reset meanwhile can load mismatched
// option bytes. So nothing is sent for the part's mass-erase maximum where
// GET ID has named the part, then a lone 0x7F a second asks whether the boot
// loader is back, 80 s in all; only then the tries of a start, and not at
// all on a part that a reset strands on its now empty flash. True when it
// listens again; else "failed." and what is known: never readout
// protection, which this command has just cleared.
bool unprotect_done(PortHandle port)
{
    const DeviceReturn device = bring_device_back(port, device_waits(identified_product_id).mass_erase_max_ms,
                                                  kMassEraseWaitSeconds, true);
    if (device.back)
        return true;
    std::fputs("failed.\n", stderr);
    if (device.waited == SliceEnd::gone) {
        print_port_gone();
        return false;
    }
    if (device.waited == SliceEnd::nack)
        std::fputs(device.reset_avoided
                       ? "The boot loader did not reset itself after READOUT UNPROTECT, so the cleared protection "
                         "is not in force yet.\n"
                       : "The boot loader did not reset itself after READOUT UNPROTECT, and did not answer after "
                         "a reset: the flash may be erased.\n",
                   stderr);
    else
        std::fprintf(stderr, "The device did not answer for %u s%s: the flash may be erased.\n",
                     static_cast<unsigned>(kMassEraseWaitSeconds), device.reset_avoided ? "" : ", nor after a reset");
    if (device.reset_avoided)
        print_power_cycle_needed();
    return false;
}

// READOUT PROTECT (lock) or READOUT UNPROTECT (unlock) with its line.
ProtectionEnd change_protection(PortHandle port, ProtectionMode mode)
{
    use_timeouts(port, kLongTimeouts);
    std::fputs(mode == ProtectionMode::lock ? "Lock device..." : "Unlock device...", stderr);
    // One ACK for the command, a second once the new protection state is in place.
    if (!request_protection(port, mode)) {
        use_timeouts(port, kNormalTimeouts);
        std::fputs("failed.\n", stderr);
        note_stray_bytes();
        return ProtectionEnd::refused;
    }
    use_timeouts(port, kMassEraseSliceTimeouts);
    const SliceEnd end = await_mass_erase(port);
    if (end != SliceEnd::ack) {
        std::fputs("failed.\n", stderr);
        if (end != SliceEnd::nack)
            print_wait_end(end, kMassEraseWaitSeconds);
        note_stray_bytes();
        return ProtectionEnd::unfinished;
    }
    // Clearing readout protection erases the whole flash.
    if (mode == ProtectionMode::unlock)
        record_mass_erase();
    // A device that did not come back after a lock is the next synchronisation's to find.
    if (mode == ProtectionMode::unlock && !unprotect_done(port)) {
        note_stray_bytes();
        return ProtectionEnd::not_back;
    }
    std::fputs("OK.\n", stderr);
    note_stray_bytes();
    return ProtectionEnd::done;
}

// Clearing readout protection makes the device erase its flash, so a boot
// loader that refuses the erase command is erased by locking and unlocking.
// The device resets itself after each, and is brought back into its boot loader.
int alternative_erase(PortHandle port)
{
    std::fputs("trying alternative erase...\n", stderr);
    note_stray_bytes();
    if (change_protection(port, ProtectionMode::lock) == ProtectionEnd::done && start_boot_loader(port)) {
        const ProtectionEnd unlock = change_protection(port, ProtectionMode::unlock);
        if (unlock == ProtectionEnd::done)
            return kResultOk;
        // Both ACKs came: the protection is cleared, and the silence that
        // followed has another cause, which its lines give.
        if (unlock == ProtectionEnd::not_back)
            return kResultErase;
    }
    // A protected boot loader refuses both the erase and the lock; and a
    // device this left locked, the unlock refused or not confirmed, needs
    // the same way out.
    print_protection_hint();
    return kResultErase;
}

}   // namespace

int set_protection(PortHandle port, ProtectionMode mode)
{
    return change_protection(port, mode) == ProtectionEnd::done ? kResultOk : kResultErase;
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
    const Reply answer = request_erase(port, code);
    // Only a NACK says the boot loader will not erase; silence may be a
    // device still busy erasing, which must not be sent protection commands.
    if (answer == Reply::nack)
        return alternative_erase(port);
    if (answer == Reply::silent) {
        std::fputs("failed.\n", stderr);
        note_stray_bytes();
        return kResultErase;
    }
    use_timeouts(port, kMassEraseSliceTimeouts);
    send_global_erase(port, code);
    const SliceEnd end = await_mass_erase(port);
    if (end == SliceEnd::nack)
        return alternative_erase(port);
    std::fputs(end == SliceEnd::ack ? "OK.\n" : "failed.\n", stderr);
    if (end != SliceEnd::ack)
        print_wait_end(end, kMassEraseWaitSeconds);
    note_stray_bytes();
    if (end == SliceEnd::ack)
        record_mass_erase();
    return end == SliceEnd::ack ? kResultOk : kResultErase;
}
