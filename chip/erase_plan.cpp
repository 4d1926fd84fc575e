#include "chip/erase_plan.h"

#include <cstdio>

bool is_sector(const EraseUnit& unit)
{
    return unit.size >= kSectorSize;
}

bool next_loaded_unit(const Chip& chip, const LoadedBlocks& blocks, std::uint32_t& address, EraseUnit& unit,
                      UnitLookup& lookup)
{
    lookup = UnitLookup::ok;
    while (address - kFlashBase < blocks.size) {
        const std::uint32_t block = (address - kFlashBase) / blocks.block_size * blocks.block_size + kFlashBase;
        if (!blocks.loaded(block, blocks.block_size)) {
            address = block + blocks.block_size;
            continue;
        }
        lookup = find_unit(chip, address, unit);
        if (lookup != UnitLookup::ok)
            return false;
        // Pages smaller than a block: the next one may hold the same block's rest.
        address = unit.address + unit.size;
        if (blocks.loaded(unit.address, unit.size))
            return true;
    }
    return false;
}

void add_to_runs(UnitRuns& runs, std::uint32_t low, std::uint32_t high)
{
    if (runs.count != 0 && runs.last_high + 1 == low) {
        runs.last_high = high;
        if (runs.count <= kNamedRuns)
            runs.high[runs.count - 1] = high;
        return;
    }
    if (runs.count < kNamedRuns) {
        runs.low[runs.count] = low;
        runs.high[runs.count] = high;
    }
    runs.last_low = low;
    runs.last_high = high;
    ++runs.count;
}

void format_runs(const UnitRuns& runs, char* out, std::size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    std::size_t used = 0;
    const auto append = [&](std::uint32_t low, std::uint32_t high, bool first) {
        const int n = std::snprintf(out + used, size - used, first ? "0x%08x-0x%08x" : ", 0x%08x-0x%08x",
                                    static_cast<unsigned>(low), static_cast<unsigned>(high));
        if (n > 0)
            used = static_cast<std::size_t>(n) < size - used ? used + static_cast<std::size_t>(n) : size - 1;
    };
    if (runs.count <= kNamedRuns) {
        for (std::uint32_t i = 0; i < runs.count; ++i)
            append(runs.low[i], runs.high[i], i == 0);
        return;
    }
    append(runs.low[0], runs.high[0], true);
    const int n = std::snprintf(out + used, size - used, ", ...");
    if (n > 0)
        used = static_cast<std::size_t>(n) < size - used ? used + static_cast<std::size_t>(n) : size - 1;
    append(runs.last_low, runs.last_high, false);
}

void plan_units(const Chip& chip, const LoadedBlocks& blocks, std::uint32_t largest_number, ErasePlan& plan)
{
    plan = {};
    std::uint32_t address = kFlashBase;
    EraseUnit unit;
    UnitLookup lookup;
    while (next_loaded_unit(chip, blocks, address, unit, lookup)) {
        if (unit.number > largest_number) {
            plan.refusal = PlanRefusal::number_too_large;
            plan.refused_at = unit.address;
            plan.refused_number = unit.number;
            return;
        }
        if (plan.count == 0)
            plan.low = unit.address;
        plan.high = unit.address + unit.size - 1;
        add_to_runs(plan.runs, unit.address, plan.high);
        plan.erase_max_ms += unit.erase_max_ms;
        plan.sectors = is_sector(unit);
        ++plan.count;
    }
    if (lookup == UnitLookup::number_unknown)
        plan.refusal = PlanRefusal::number_unknown;
    else if (lookup == UnitLookup::outside_flash)
        plan.refusal = PlanRefusal::outside_flash;
    plan.refused_at = plan.refusal == PlanRefusal::none ? 0 : address;
}

bool plan_covers_flash(const Chip& chip, const ErasePlan& plan)
{
    if (plan.count == 0 || plan.refusal != PlanRefusal::none)
        return false;
    const FlashRuns runs = flash_runs(chip);
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < runs.count; ++i) {
        for (std::uint32_t address = runs.low[i];;) {
            EraseUnit unit;
            if (find_unit(chip, address, unit) != UnitLookup::ok)
                return false;
            ++total;
            const std::uint32_t last = unit.address + unit.size - 1;
            if (last >= runs.high[i])
                break;
            address = last + 1;
        }
    }
    return total == plan.count;
}
