#include "ops/erase_protection.h"

#include <cstdio>

#include "chip/device_waits.h"
#include "common/result.h"
#include "ops/chip_id.h"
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
    SliceEnd end = SliceEnd::silent;
    for (std::uint32_t second = 0; second < kMassEraseWaitSeconds && end == SliceEnd::silent; ++second) {
        if (second >= kQuietSeconds)
            std::fputc('.', stderr);
        end = read_slice(port);
    }
    use_timeouts(port, kNormalTimeouts);
    return end;
}

// READOUT UNPROTECT's second ACK comes before the mass erase and the reload
// of the option bytes that follow it (AN3155: wait the part's mass-erase
// time before connecting again), and a reset meanwhile can load mismatched
// option bytes. So nothing at all is sent for the part's mass-erase maximum
// where GET ID has named the part; otherwise a lone 0x7F a second, without a
// reset, asks whether the boot loader is back, for as long as a mass erase
// may take. Where it did not answer, the normal tries of a synchronisation
// follow; where it did, it is listening, and no reset is needed (on a part
// whose boot loader mishandles resets of an empty flash, such as the G07x
// V11.3, one would lose it).
SliceEnd await_unprotect_erase(PortHandle port)
{
    if (const std::uint32_t erase_ms = device_waits(identified_product_id).mass_erase_max_ms; erase_ms != 0) {
        wait_quietly(erase_ms);
        return SliceEnd::silent;   // not asked: the tries find out
    }
    return await_device_back(port, kMassEraseWaitSeconds, true);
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
    bool listening = false;
    if (result == kResultOk)
        result = set_protection(port, ProtectionMode::unlock, &listening);
    if (result == kResultOk && !listening && !start_boot_loader(port))
        result = kResultErase;
    // A protected boot loader refuses both the erase and the lock; and a
    // device this left locked needs the same way out.
    if (result != kResultOk)
        print_protection_hint();
    return result;
}

}   // namespace

int set_protection(PortHandle port, ProtectionMode mode, bool* listening)
{
    use_timeouts(port, kLongTimeouts);
    std::fputs(mode == ProtectionMode::lock ? "Lock device..." : "Unlock device...", stderr);
    // One ACK for the command, a second once the new protection state is in place.
    if (!request_protection(port, mode)) {
        use_timeouts(port, kNormalTimeouts);
        std::fputs("failed.\n", stderr);
        note_stray_bytes();
        return kResultErase;
    }
    use_timeouts(port, kMassEraseSliceTimeouts);
    SliceEnd end = await_mass_erase(port);
    // A device that did not come back is the next synchronisation's to find.
    if (end == SliceEnd::ack && mode == ProtectionMode::unlock) {
        const SliceEnd back = await_unprotect_erase(port);
        if (back == SliceEnd::gone)
            end = back;
        if (listening != nullptr)
            *listening = back == SliceEnd::ack;
    }
    std::fputs(end == SliceEnd::ack ? "OK.\n" : "failed.\n", stderr);
    if (end != SliceEnd::ack && end != SliceEnd::nack)
        print_wait_end(end, kMassEraseWaitSeconds);
    note_stray_bytes();
    // Clearing readout protection erases the whole flash.
    if (end == SliceEnd::ack && mode == ProtectionMode::unlock)
        record_mass_erase();
    return end == SliceEnd::ack ? kResultOk : kResultErase;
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
