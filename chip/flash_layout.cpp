#include "chip/flash_layout.h"

#include <cstdio>

namespace {

// Where bank 2 begins, as an offset from the flash base; the flash size
// where there is one bank.
std::uint32_t bank1_size(const Chip& chip)
{
    const Part& part = *chip.part;
    if (part.bank_size == 0)
        return chip.flash_size;
    return part.bank1_fixed ? part.bank_size : chip.flash_size / 2;
}

bool two_banks(const Chip& chip)
{
    return chip.part->bank_size != 0 && chip.flash_size > bank1_size(chip);
}

// The reason the units at this offset cannot be numbered, or nullptr.
const char* refusal_at(const Chip& chip, std::uint32_t offset)
{
    if (chip.part == nullptr)
        return "the product ID is not in the parts table";
    if (!chip.part->layout_known)
        return "no document at hand gives this part's flash layout";
    if (chip.other_bank_mode)
        return "the dual-bank option puts the flash in a layout that the parts table does not describe";
    if (chip.part->bank_size != 0 && !chip.part->bank1_fixed && chip.size_unread)
        return "the flash-size register could not be read, and where bank 2 begins depends on it";
    if (offset >= bank1_size(chip) && chip.part->bank2 != Bank2Numbering::continued)
        return "no document says how the boot loader numbers the pages or sectors of bank 2";
    return nullptr;
}

// The units of one bank of bank_size bytes, laid out from its start; the
// number is counted from the bank's first unit.
bool unit_in_bank(const Part& part, std::uint32_t bank_size, std::uint32_t offset, EraseUnit& unit)
{
    std::uint32_t start = 0;
    std::uint16_t number = 0;
    for (std::size_t i = 0; i < kMaxUnitRuns && part.units[i].count != 0; ++i) {
        const UnitRun& run = part.units[i];
        const std::uint32_t end = start + run.count * run.size;
        if (offset < end) {
            const std::uint32_t k = (offset - start) / run.size;
            unit = {start + k * run.size, run.size, static_cast<std::uint16_t>(number + k),
                    part.unit_erase_max_ms[i]};
            return unit.address + unit.size <= bank_size;
        }
        start = end;
        number = static_cast<std::uint16_t>(number + run.count);
    }
    return false;
}

// How many whole units a bank of bank_size bytes holds.
std::uint16_t units_in_bank(const Part& part, std::uint32_t bank_size)
{
    EraseUnit last{};
    return unit_in_bank(part, bank_size, bank_size - 1, last) ? static_cast<std::uint16_t>(last.number + 1)
                                                              : 0;
}

// "16 KiB", "2 KiB" or "128 B".
void format_size(std::uint32_t size, char* out, std::size_t out_size)
{
    if (size % 1024 == 0)
        std::snprintf(out, out_size, "%u KiB", static_cast<unsigned>(size / 1024));
    else
        std::snprintf(out, out_size, "%u B", static_cast<unsigned>(size));
}

}   // namespace

UnitLookup find_unit(const Chip& chip, std::uint32_t address, EraseUnit& unit)
{
    if (chip.part == nullptr)
        return UnitLookup::number_unknown;   // nor is the flash's end known
    if (address < kFlashBase || address - kFlashBase >= chip.flash_size)
        return UnitLookup::outside_flash;
    const std::uint32_t offset = address - kFlashBase;
    if (refusal_at(chip, offset) != nullptr)
        return UnitLookup::number_unknown;
    const Part& part = *chip.part;
    const std::uint32_t bank1 = bank1_size(chip);
    const bool in_bank2 = offset >= bank1;
    const std::uint32_t bank_start = in_bank2 ? bank1 : 0;
    const std::uint32_t bank_size = in_bank2 ? chip.flash_size - bank1 : bank1;
    if (!unit_in_bank(part, bank_size, offset - bank_start, unit))
        return UnitLookup::number_unknown;
    unit.address += kFlashBase + bank_start;
    if (in_bank2)
        unit.number = static_cast<std::uint16_t>(unit.number + units_in_bank(part, bank1));
    return UnitLookup::ok;
}

const char* unit_refusal(const Chip& chip, std::uint32_t address)
{
    if (chip.part != nullptr && (address < kFlashBase || address - kFlashBase >= chip.flash_size))
        return "the address is outside the flash";
    const char* reason = refusal_at(chip, address - kFlashBase);
    return reason != nullptr ? reason : "the parts table's layout does not cover the address";
}

void describe_layout(const Chip& chip, char* out, std::size_t size)
{
    if (size == 0)
        return;
    if (chip.part == nullptr || !chip.part->layout_known || chip.other_bank_mode) {
        std::snprintf(out, size, "unknown");
        return;
    }
    const Part& part = *chip.part;
    std::size_t used = 0;
    auto append = [&](const char* text) {
        const int n = std::snprintf(out + used, size - used, "%s", text);
        if (n > 0)
            used = static_cast<std::size_t>(n) < size - used ? used + static_cast<std::size_t>(n) : size - 1;
    };
    char unit_size[16];
    char piece[48];
    out[0] = '\0';
    // Pages: one size for the whole flash, counted over both banks.
    if (part.units[1].count == 0) {
        format_size(part.units[0].size, unit_size, sizeof unit_size);
        std::snprintf(piece, sizeof piece, "%u x %s %s",
                      static_cast<unsigned>(chip.flash_size / part.units[0].size), unit_size,
                      part.units[0].size <= 4 * 1024 ? "pages" : "sectors");
        append(piece);
        if (two_banks(chip))
            append(" in 2 banks");
        return;
    }
    // Sectors of mixed sizes: one bank's, which the other repeats.
    const std::uint32_t bank1 = bank1_size(chip);
    if (two_banks(chip))
        append("2 banks of ");
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < kMaxUnitRuns && part.units[i].count != 0 && start < bank1; ++i) {
        const UnitRun& run = part.units[i];
        const std::uint32_t count =
            start + run.count * run.size > bank1 ? (bank1 - start) / run.size : run.count;
        format_size(run.size, unit_size, sizeof unit_size);
        std::snprintf(piece, sizeof piece, "%s%u x %s", i == 0 ? "" : ", ", static_cast<unsigned>(count),
                      unit_size);
        append(piece);
        start += run.count * run.size;
    }
    append(" sectors");
}

std::uint32_t flash_end(const Chip& chip)
{
    return kFlashBase + chip.flash_size;
}

bool options_within(const Part& part, std::uint32_t low, std::uint32_t high)
{
    return low >= part.option_address && (high | 3) <= part.option_address + part.option_size - 1;
}
