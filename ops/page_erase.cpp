#include "ops/page_erase.h"

#include <cstdio>

#include "common/result.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/erase_protection.h"
#include "ops/notes.h"
#include "ops/run_record.h"
#include "ops/write_protection.h"
#include "protocol/erase.h"

namespace {

constexpr LoadedBlocks kImageBlocks = {range_loaded, kImageBlockSize, kFlashSize};

// A boot loader that acknowledges a page erase before it is done (the
// G07x's V11.3) gets one page per request and this long before the next
// command: AN2606's workaround.
constexpr std::uint32_t kUnwaitedEraseMs = 40;

// One request's units.
struct Batch {
    std::uint16_t numbers[kMaxPagesPerRequest];
    std::uint32_t lows[kMaxPagesPerRequest];
    std::uint32_t highs[kMaxPagesPerRequest];
    EraseUnit units[kMaxPagesPerRequest];
    std::uint32_t count = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t erase_max_ms = 0;
};

// What the step has done so far: the seconds its reads ran out, over every
// request, and the units whose erase the boot loader acknowledged.
struct Progress {
    std::uint32_t silent_seconds = 0;
    UnitRuns erased;
};

// After a later request failed, what the earlier ones left blank.
void print_erased(const UnitRuns& erased)
{
    if (erased.count == 0)
        return;
    char runs[128];
    format_runs(erased, runs, sizeof runs);
    std::fprintf(stderr, "%s %s erased; nothing was written.\n", runs, erased.count == 1 ? "was" : "were");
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
SliceEnd await_erase(PortHandle port, const Batch& batch, std::uint32_t& silent_seconds)
{
    SliceEnd end = SliceEnd::silent;
    for (std::uint32_t second = 0; second < wait_seconds(batch) && end == SliceEnd::silent; ++second) {
        if (silent_seconds >= kQuietSeconds)
            std::fputc('.', stderr);
        end = read_slice(port);
        if (end == SliceEnd::silent)
            ++silent_seconds;
    }
    return end;
}

// Sends one request and waits for it, and settle_ms more where the boot
// loader acknowledges before the flash is done: 0, or 4 after "failed." and
// its line.
int erase_batch(PortHandle port, const Chip& chip, std::uint8_t code, const Batch& batch, std::uint32_t settle_ms,
                Progress& progress)
{
    Reply reply = request_erase(port, code);
    if (reply == Reply::ack) {
        use_timeouts(port, kMassEraseSliceTimeouts);
        send_unit_erase(port, code, batch.numbers, batch.count);
        const SliceEnd end = await_erase(port, batch, progress.silent_seconds);
        use_timeouts(port, kNormalTimeouts);
        if (end == SliceEnd::ack) {
            if (settle_ms != 0)
                port_pause(settle_ms);
            // The boot loader acknowledges the erase of a write-protected
            // unit and erases nothing (AN3155): each unit is read back
            // before anything is written to it.
            for (std::uint32_t i = 0; i < batch.count; ++i) {
                if (check_unit_erased(port, chip, batch.units[i]) != kResultOk) {
                    print_erased(progress.erased);
                    return kResultErase;
                }
                add_unit(progress.erased, batch.lows[i], batch.highs[i]);
                record_erased(batch.lows[i], batch.highs[i]);
            }
            return kResultOk;
        }
        std::fputs("failed.\n", stderr);
        if (end == SliceEnd::silent)
            std::fprintf(stderr, "The boot loader did not finish erasing 0x%08x-0x%08x within %u s.\n",
                         batch.low, batch.high, wait_seconds(batch));
        else if (end == SliceEnd::gone)
            print_port_gone();
        else
            std::fprintf(stderr, "The boot loader refused to erase 0x%08x-0x%08x.\n", batch.low, batch.high);
        print_erased(progress.erased);
        return kResultErase;
    }
    // Readout protection refuses the erase command itself, from the first
    // request on. The way round it, locking and unlocking, erases the whole
    // flash, which -e is there to keep.
    std::fputs("failed.\n", stderr);
    if (reply == Reply::silent)
        std::fputs("The boot loader did not answer the erase command.\n", stderr);
    else if (progress.erased.count == 0)
        print_protection_hint();
    else
        std::fputs("The boot loader refused the erase command.\n", stderr);
    print_erased(progress.erased);
    return kResultErase;
}

}   // namespace

int plan_erase(const Chip& chip, std::uint8_t erase_code, ErasePlan& plan)
{
    plan_units(chip, kImageBlocks, erase_code == kCommandErase ? kLargestErasePage : 0xFFFF, plan);
    switch (plan.refusal) {
    case PlanRefusal::none:
        return kResultOk;
    case PlanRefusal::number_too_large:
        std::fprintf(stderr,
                     "The page at 0x%08x is number %u, and ERASE, the boot loader's only erase command, "
                     "takes numbers up to %u: nothing was erased.\n",
                     plan.refused_at, plan.refused_number, kLargestErasePage);
        break;
    case PlanRefusal::number_unknown:
        std::fprintf(stderr, "-e does not erase at 0x%08x: %s. Nothing was erased.\n", plan.refused_at,
                     unit_refusal(chip, plan.refused_at));
        break;
    case PlanRefusal::outside_flash:
        std::fprintf(stderr, "0x%08x lies outside the device's flash: nothing was erased.\n", plan.refused_at);
        break;
    }
    return kResultErase;
}

int erase_units(PortHandle port, const Chip& chip, std::uint8_t erase_code, const ErasePlan& plan)
{
    char runs[128];
    format_runs(plan.runs, runs, sizeof runs);
    std::fprintf(stderr, "Erasing flash memory %s (%u %s%s)...", runs, plan.count, plan.sectors ? "sector" : "page",
                 plan.count == 1 ? "" : "s");
    std::uint32_t address = kFlashBase;
    Progress progress;
    EraseUnit unit;
    UnitLookup lookup;
    Batch batch;
    const bool one_by_one = loader_may_have(kEraseNotWaited);
    const std::uint32_t per_request = one_by_one ? 1 : kMaxPagesPerRequest;
    const std::uint32_t settle_ms = one_by_one ? kUnwaitedEraseMs : 0;
    while (next_loaded_unit(chip, kImageBlocks, address, unit, lookup)) {
        if (batch.count != 0 && (is_sector(unit) || batch.count == per_request)) {
            if (const int result = erase_batch(port, chip, erase_code, batch, settle_ms, progress);
                result != kResultOk)
                return result;
            batch = {};
        }
        if (batch.count == 0)
            batch.low = unit.address;
        batch.lows[batch.count] = unit.address;
        batch.highs[batch.count] = unit.address + unit.size - 1;
        batch.units[batch.count] = unit;
        batch.numbers[batch.count++] = unit.number;
        batch.high = unit.address + unit.size - 1;
        batch.erase_max_ms += unit.erase_max_ms;
    }
    if (batch.count != 0)
        if (const int result = erase_batch(port, chip, erase_code, batch, settle_ms, progress); result != kResultOk)
            return result;
    std::fputs("OK.\n", stderr);
    note_stray_bytes();
    return kResultOk;
}
