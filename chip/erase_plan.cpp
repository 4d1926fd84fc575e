#include "chip/erase_plan.h"

bool is_sector(const EraseUnit& unit)
{
    return unit.size >= kSectorSize;
}

bool next_loaded_unit(const Chip& chip, const LoadedBlocks& blocks, std::uint32_t& address, EraseUnit& unit,
                      UnitLookup& lookup)
{
    lookup = UnitLookup::ok;
    while (address - kFlashBase < blocks.size) {
        if (!blocks.loaded(address)) {
            address = (address - kFlashBase) / blocks.block_size * blocks.block_size + blocks.block_size +
                      kFlashBase;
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
        plan.sectors = is_sector(unit);
        ++plan.count;
    }
    if (lookup == UnitLookup::number_unknown)
        plan.refusal = PlanRefusal::number_unknown;
    else if (lookup == UnitLookup::outside_flash)
        plan.refusal = PlanRefusal::outside_flash;
    plan.refused_at = plan.refusal == PlanRefusal::none ? 0 : address;
}
