#include "ops/page_erase.h"

#include <cstdio>

#include "chip/device_waits.h"
#include "common/result.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/erase_protection.h"
#include "ops/notes.h"
#include "ops/run_record.h"
#include "protocol/erase.h"

namespace {

// A boot loader that acknowledges a page erase before it is done (the
// G07x's V11.3) gets one page per request and this long before the next
// command: AN2606's workaround.
constexpr std::uint32_t kUnwaitedEraseMs = 40;

// One request's units; global: every unit of the flash, in one global erase.
struct Batch {
    std::uint16_t numbers[kMaxPagesPerRequest];
    UnitRuns runs;
    std::uint32_t count = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t erase_max_ms = 0;
    bool global = false;
};

// What the step has done so far: the seconds its reads ran out, over every
// request, and the units it has asked to erase, those of the request in
// flight included.
struct Progress {
    std::uint32_t silent_seconds = 0;
    UnitRuns asked;
};

// After a request failed: every unit that may be blank now.
void print_erased(const UnitRuns& asked)
{
    if (asked.count == 0)
        return;
    char runs[128];
    format_runs(asked, runs, sizeof runs);
    std::fprintf(stderr, "%s may have been erased; nothing was written.\n", runs);
}

void add_batch(UnitRuns& asked, const Batch& batch)
{
    for (std::uint32_t i = 0; i < batch.runs.count && i < kNamedRuns; ++i)
        add_to_runs(asked, batch.runs.low[i], batch.runs.high[i]);
    if (batch.runs.count > kNamedRuns)
        add_to_runs(asked, batch.runs.last_low, batch.runs.last_high);
}

// For the run's log: what an acknowledged request erased.
void record_batch(const Batch& batch)
{
    if (batch.global) {
        record_mass_erase();
        return;
    }
    for (std::uint32_t i = 0; i < batch.runs.count && i < kNamedRuns; ++i)
        record_erased(batch.runs.low[i], batch.runs.high[i]);
    if (batch.runs.count > kNamedRuns)
        record_erased(batch.runs.last_low, batch.runs.last_high);
}

// The wait for the ACK that ends a request, in one-second reads: the
// datasheet maximum of its units and a quarter more, in whole seconds, and
// one second for the boot loader's own work and the line.
std::uint32_t wait_seconds(const Batch& batch)
{
    return (batch.erase_max_ms + batch.erase_max_ms / 4 + 999) / 1000 + 1;
}

// Sends one request and waits for it, and settle_ms more where the boot
// loader acknowledges before the flash is done: 0, or 4 after "failed." and
// its lines. The boot loader acknowledges the erase of a write-protected
// unit and erases nothing (AN3155): the samples of the write find that.
int erase_batch(PortHandle port, std::uint8_t code, const Batch& batch, std::uint32_t settle_ms, Progress& progress)
{
    Reply reply = request_erase(port, code);
    if (reply == Reply::ack) {
        add_batch(progress.asked, batch);
        use_timeouts(port, kMassEraseSliceTimeouts);
        if (batch.global)
            send_global_erase(port, code);
        else
            send_unit_erase(port, code, batch.numbers, batch.count);
        // A dot a second once the whole step has waited two, over every request.
        const SliceEnd end = await_slices(port, wait_seconds(batch), progress.silent_seconds);
        use_timeouts(port, kNormalTimeouts);
        if (end == SliceEnd::ack) {
            if (settle_ms != 0)
                port_pause(settle_ms);
            record_batch(batch);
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
        print_erased(progress.asked);
        return kResultErase;
    }
    // Readout protection refuses the erase command itself, from the first
    // request on. The way round it, locking and unlocking, erases the whole
    // flash, which -e is there to keep.
    std::fputs("failed.\n", stderr);
    if (reply == Reply::silent)
        std::fputs("The boot loader did not answer the erase command.\n", stderr);
    else if (progress.asked.count == 0)
        print_protection_hint();
    else
        std::fputs("The boot loader refused the erase command.\n", stderr);
    print_erased(progress.asked);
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
    Progress progress;
    const bool one_by_one = loader_may_have(kEraseNotWaited);
    const std::uint32_t per_request = one_by_one ? 1 : kMaxPagesPerRequest;
    const std::uint32_t settle_ms = one_by_one ? kUnwaitedEraseMs : 0;
    int result = kResultOk;
    if (!one_by_one && plan_covers_flash(chip, plan)) {
        // Every unit of the flash: one global erase does the work of every
        // request, waited for as long as they all may take, or the part's
        // mass erase where that is longer.
        const std::uint32_t mass_ms = device_waits(chip.product_id).mass_erase_max_ms;
        Batch all;
        all.runs = plan.runs;
        all.count = plan.count;
        all.low = plan.low;
        all.high = plan.high;
        all.erase_max_ms = mass_ms > plan.erase_max_ms ? mass_ms : plan.erase_max_ms;
        all.global = true;
        result = erase_batch(port, erase_code, all, 0, progress);
    } else {
        std::uint32_t address = kFlashBase;
        EraseUnit unit;
        UnitLookup lookup;
        Batch batch;
        while (result == kResultOk && next_loaded_unit(chip, kImageBlocks, address, unit, lookup)) {
            if (batch.count != 0 && (is_sector(unit) || batch.count == per_request)) {
                result = erase_batch(port, erase_code, batch, settle_ms, progress);
                batch = {};
            }
            if (batch.count == 0)
                batch.low = unit.address;
            add_to_runs(batch.runs, unit.address, unit.address + unit.size - 1);
            batch.numbers[batch.count++] = unit.number;
            batch.high = unit.address + unit.size - 1;
            batch.erase_max_ms += unit.erase_max_ms;
        }
        if (result == kResultOk && batch.count != 0)
            result = erase_batch(port, erase_code, batch, settle_ms, progress);
    }
    if (result != kResultOk)
        return result;
    std::fputs("OK.\n", stderr);
    note_stray_bytes();
    return kResultOk;
}
