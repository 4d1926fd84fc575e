#include "link/page_erase.h"

#include <cstdio>

#include "common/result.h"
#include "image/memory_image.h"
#include "link/boot_loader.h"
#include "link/erase_protection.h"

namespace {

// The dots start once the erase has waited this long, as with the mass erase.
constexpr std::uint32_t kQuietSeconds = 2;
// ERASE carries one byte per page number.
constexpr std::uint16_t kLargestErasePage = 0xFF;

bool is_sector(const EraseUnit& unit)
{
    return unit.size >= kSectorSize;
}

// The next unit, from address on, that holds a byte of a loaded block;
// address moves past it. False when none is left, or when the unit that
// holds the next loaded block cannot be found (lookup says why).
bool next_loaded_unit(const Chip& chip, std::uint32_t& address, EraseUnit& unit, UnitLookup& lookup)
{
    lookup = UnitLookup::ok;
    while (address - kFlashBase < kFlashSize) {
        if (!block_loaded(address)) {
            address =
                (address - kFlashBase) / kImageBlockSize * kImageBlockSize + kImageBlockSize + kFlashBase;
            continue;
        }
        lookup = find_unit(chip, address, unit);
        if (lookup != UnitLookup::ok)
            return false;
        // Pages smaller than a block: the next one may hold the same block's rest.
        address = unit.address + unit.size;
        return true;
    }
    return false;
}

// One request's units.
struct Batch {
    std::uint16_t numbers[kMaxPagesPerRequest];
    std::uint32_t count = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t erase_max_ms = 0;
};

// The request after the command: N - 1 and the numbers, one byte each after
// ERASE and two (most significant first) after EXTENDED ERASE, then the XOR
// of all bytes before it.
std::size_t erase_frame(std::uint8_t code, const Batch& batch, std::uint8_t* frame)
{
    std::size_t size = 0;
    const auto last = static_cast<std::uint16_t>(batch.count - 1);
    if (code == kCommandExtendedErase)
        frame[size++] = static_cast<std::uint8_t>(last >> 8);
    frame[size++] = static_cast<std::uint8_t>(last);
    for (std::uint32_t i = 0; i < batch.count; ++i) {
        if (code == kCommandExtendedErase)
            frame[size++] = static_cast<std::uint8_t>(batch.numbers[i] >> 8);
        frame[size++] = static_cast<std::uint8_t>(batch.numbers[i]);
    }
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < size; ++i)
        check ^= frame[i];
    frame[size++] = check;
    return size;
}

// The wait for the ACK that ends a request, in one-second reads: the
// datasheet maximum of its units and a quarter more, in whole seconds, and
// one second for the boot loader's own work and the line.
std::uint32_t wait_seconds(const Batch& batch)
{
    return (batch.erase_max_ms + batch.erase_max_ms / 4 + 999) / 1000 + 1;
}

// A dot a second once the whole step has waited two; silent_seconds counts
// the reads that ran out, over every request of the step.
Reply await_erase(PortHandle port, const Batch& batch, std::uint32_t& silent_seconds)
{
    Reply reply = Reply::silent;
    for (std::uint32_t second = 0; second < wait_seconds(batch) && reply == Reply::silent; ++second) {
        if (silent_seconds >= kQuietSeconds)
            std::fputc('.', stderr);
        reply = read_reply(port);
        if (reply == Reply::silent)
            ++silent_seconds;
    }
    return reply;
}

// Sends one request and waits for it: 0, or 4 after "failed." and its line.
int erase_batch(PortHandle port, std::uint8_t code, const Batch& batch, std::uint32_t& silent_seconds)
{
    send_command(port, code);
    Reply reply = read_reply(port);
    if (reply == Reply::ack) {
        std::uint8_t frame[2 + 2 * kMaxPagesPerRequest + 1];
        const std::size_t size = erase_frame(code, batch, frame);
        // Unchecked: bytes that did not go out get no ACK, which the wait shows.
        use_timeouts(port, kMassEraseSliceTimeouts);
        send_bytes(port, frame, size);
        reply = await_erase(port, batch, silent_seconds);
        use_timeouts(port, kNormalTimeouts);
        if (reply == Reply::ack)
            return kResultOk;
        std::fputs("failed.\n", stderr);
        if (reply == Reply::silent)
            std::fprintf(stderr, "The boot loader did not finish erasing 0x%08x-0x%08x within %u s.\n",
                         batch.low, batch.high, wait_seconds(batch));
        else
            std::fprintf(stderr, "The boot loader refused to erase 0x%08x-0x%08x.\n", batch.low, batch.high);
        return kResultErase;
    }
    // Readout protection refuses the erase command itself. The way round it,
    // locking and unlocking, erases the whole flash, which -e is there to keep.
    std::fputs("failed.\n", stderr);
    if (reply == Reply::silent)
        std::fputs("The boot loader did not answer the erase command.\n", stderr);
    else
        print_protection_hint();
    return kResultErase;
}

}   // namespace

int plan_erase(const Chip& chip, std::uint8_t erase_code, ErasePlan& plan)
{
    plan = {};
    std::uint32_t address = kFlashBase;
    EraseUnit unit;
    UnitLookup lookup;
    while (next_loaded_unit(chip, address, unit, lookup)) {
        if (erase_code == kCommandErase && unit.number > kLargestErasePage) {
            std::fprintf(stderr,
                         "The page at 0x%08x is number %u, and ERASE, the boot loader's only erase command, "
                         "takes numbers up to %u: nothing was erased.\n",
                         unit.address, unit.number, kLargestErasePage);
            return kResultErase;
        }
        if (plan.count == 0)
            plan.low = unit.address;
        plan.high = unit.address + unit.size - 1;
        plan.sectors = is_sector(unit);
        ++plan.count;
    }
    if (lookup == UnitLookup::number_unknown) {
        std::fprintf(stderr, "-e does not erase at 0x%08x: %s. Nothing was erased.\n", address,
                     unit_refusal(chip, address));
        return kResultErase;
    }
    if (lookup == UnitLookup::outside_flash) {
        std::fprintf(stderr, "0x%08x lies outside the device's flash: nothing was erased.\n", address);
        return kResultErase;
    }
    return kResultOk;
}

int erase_units(PortHandle port, const Chip& chip, std::uint8_t erase_code, const ErasePlan& plan)
{
    std::fprintf(stderr, "Erasing flash memory 0x%08x-0x%08x (%u %s%s)...", plan.low, plan.high, plan.count,
                 plan.sectors ? "sector" : "page", plan.count == 1 ? "" : "s");
    std::uint32_t address = kFlashBase;
    std::uint32_t silent_seconds = 0;
    EraseUnit unit;
    UnitLookup lookup;
    Batch batch;
    while (next_loaded_unit(chip, address, unit, lookup)) {
        if (batch.count != 0 && (is_sector(unit) || batch.count == kMaxPagesPerRequest)) {
            if (const int result = erase_batch(port, erase_code, batch, silent_seconds); result != kResultOk)
                return result;
            batch = {};
        }
        if (batch.count == 0)
            batch.low = unit.address;
        batch.numbers[batch.count++] = unit.number;
        batch.high = unit.address + unit.size - 1;
        batch.erase_max_ms += unit.erase_max_ms;
    }
    if (batch.count != 0)
        if (const int result = erase_batch(port, erase_code, batch, silent_seconds); result != kResultOk)
            return result;
    std::fputs("OK.\n", stderr);
    note_stray_bytes();
    return kResultOk;
}
