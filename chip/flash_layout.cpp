#include "chip/flash_layout.h"

#include <cstdio>

namespace {

// Bank 1's size; the flash size where there is one bank.
std::uint32_t bank1_size(const Chip& chip)
{
    const Part& part = *chip.part;
    if (part.bank_size == 0 || chip.flash_size <= part.one_bank_up_to ||
        (chip.bank_option == BankOption::other_mode && part.other_mode_one_bank))
        return chip.flash_size;
    return part.bank1_fixed ? part.bank_size : chip.flash_size / 2;
}

bool two_banks(const Chip& chip)
{
    return chip.flash_size > bank1_size(chip);
}

std::uint32_t bank2_base(const Chip& chip)
{
    return chip.part->bank2_address != 0 ? chip.part->bank2_address : kFlashBase + bank1_size(chip);
}

// Where an address lies in the flash: its bank and its offset from the
// bank's start. False outside the flash.
struct Place {
    bool bank2;
    std::uint32_t offset;
};

bool place_of(const Chip& chip, std::uint32_t address, Place& place)
{
    const std::uint32_t bank1 = bank1_size(chip);
    if (address >= kFlashBase && address - kFlashBase < bank1) {
        place = {false, address - kFlashBase};
        return true;
    }
    if (two_banks(chip) && address >= bank2_base(chip) && address - bank2_base(chip) < chip.flash_size - bank1) {
        place = {true, address - bank2_base(chip)};
        return true;
    }
    return false;
}

// The reason the units there cannot be numbered, or nullptr.
const char* refusal_at(const Chip& chip, bool bank2)
{
    if (chip.part == nullptr)
        return "the product ID is not in the parts table";
    const Part& part = *chip.part;
    if (!part.layout_known)
        return "no document at hand gives this part's flash layout";
    if (!layout_described(chip))
        return chip.bank_option == BankOption::unread
                   ? "the dual-bank option could not be read, and the flash's layout depends on it"
                   : "the dual-bank option puts the flash in a layout that the parts table does not describe";
    if (part.bank_size != 0 && !part.bank1_fixed && chip.size_unread)
        return chip.size_impossible
                   ? "the flash-size register holds no size this part has, and where bank 2 begins depends on it"
                   : "the flash-size register could not be read, and where bank 2 begins depends on it";
    if (bank2 && chip.bank_option == BankOption::unread)
        return "the dual-bank option could not be read, and whether this is bank 2 depends on it";
    if (bank2 && part.bank2 != Bank2Numbering::numbered)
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

// "16 KiB", "2 KiB" or "128 B".
void format_size(std::uint32_t size, char* out, std::size_t out_size)
{
    if (size % 1024 == 0)
        std::snprintf(out, out_size, "%u KiB", static_cast<unsigned>(size / 1024));
    else
        std::snprintf(out, out_size, "%u B", static_cast<unsigned>(size));
}

}   // namespace

bool layout_described(const Chip& chip)
{
    if (chip.part == nullptr || !chip.part->layout_known)
        return false;
    return chip.part->other_mode_one_bank ||
           (chip.bank_option != BankOption::other_mode && chip.bank_option != BankOption::unread);
}

UnitLookup find_unit(const Chip& chip, std::uint32_t address, EraseUnit& unit)
{
    if (chip.part == nullptr)
        return UnitLookup::number_unknown;   // nor is the flash's end known
    Place place{};
    if (!place_of(chip, address, place))
        return UnitLookup::outside_flash;
    if (refusal_at(chip, place.bank2) != nullptr)
        return UnitLookup::number_unknown;
    const Part& part = *chip.part;
    const std::uint32_t bank1 = bank1_size(chip);
    const std::uint32_t bank_size = place.bank2 ? chip.flash_size - bank1 : bank1;
    if (!unit_in_bank(part, bank_size, place.offset, unit))
        return UnitLookup::number_unknown;
    unit.address += place.bank2 ? bank2_base(chip) : kFlashBase;
    if (place.bank2)
        unit.number = static_cast<std::uint16_t>(unit.number + part.bank2_first_number);
    return UnitLookup::ok;
}

const char* unit_refusal(const Chip& chip, std::uint32_t address)
{
    Place place{};
    if (chip.part != nullptr && !place_of(chip, address, place))
        return "the address is outside the flash";
    const char* reason = refusal_at(chip, place.bank2);
    return reason != nullptr ? reason : "the parts table's layout does not cover the address";
}

void describe_layout(const Chip& chip, char* out, std::size_t size)
{
    if (size == 0)
        return;
    if (!layout_described(chip)) {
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
    const FlashRuns runs = flash_runs(chip);
    return runs.high[runs.count - 1] + 1;
}

FlashRuns flash_runs(const Chip& chip)
{
    const std::uint32_t bank1 = bank1_size(chip);
    if (!two_banks(chip) || bank2_base(chip) == kFlashBase + bank1)
        return {{kFlashBase, 0}, {kFlashBase + chip.flash_size - 1, 0}, 1};
    return {{kFlashBase, bank2_base(chip)},
            {kFlashBase + bank1 - 1, bank2_base(chip) + (chip.flash_size - bank1) - 1},
            2};
}

bool in_flash(const Chip& chip, std::uint32_t address)
{
    Place place{};
    return place_of(chip, address, place);
}

std::uint32_t bank2_start(const Chip& chip)
{
    return two_banks(chip) ? bank2_base(chip) : 0;
}

std::uint32_t write_block_size(const Part& part)
{
    std::uint32_t smallest = 256;
    for (std::size_t i = 0; i < kMaxUnitRuns && part.units[i].count != 0; ++i)
        if (part.units[i].size < smallest)
            smallest = part.units[i].size;
    return smallest;
}

bool options_within(const Part& part, std::uint32_t low, std::uint32_t high)
{
    const auto within = [&](std::uint32_t area) {
        return area != 0 && low >= area && (high | 3) <= area + part.option_size - 1;
    };
    return within(part.option_address) || within(part.option2_address);
}
