#include "sim/write_protection.h"

#include <cstdlib>

namespace {

std::uint32_t group_count(const SimOptions& options)
{
    const WrpGroups& groups = options.write_protection;
    if (groups.group_count != 0) {
        return groups.group_count;
    }
    return static_cast<std::uint32_t>(unit_count(options));
}

// The units of bank 1: all of them on a part with one bank.
std::size_t bank1_units(const SimOptions& options)
{
    if (options.bank_size == 0) {
        return unit_count(options);
    }
    return unit_at(options, options.bank_size);
}

// The units of group code: first and count, clipped to the flash.
void group_units(const SimOptions& options, unsigned code, std::size_t& first, std::size_t& count)
{
    const WrpGroups& groups = options.write_protection;
    const std::size_t units = unit_count(options);
    first = std::size_t{code} * groups.units_per_group;
    count = groups.units_per_group;
    if (groups.bank2_first_group != 0 && code >= groups.bank2_first_group) {
        // Bank 2's sectors, from its first; none on a part with one bank.
        first = options.bank_size != 0 ? bank1_units(options) + (code - groups.bank2_first_group) : units;
        count = 1;
    } else if (groups.bank2_first_group != 0 && code >= bank1_units(options)) {
        count = 0;   // past bank 1's sectors
    }
    if (groups.last_group_to_end && code + 1 == group_count(options)) {
        count = units > first ? units - first : 0;
    }
    if (first >= units || code >= group_count(options)) {
        count = 0;
    } else if (first + count > units) {
        count = units - first;
    }
}

bool group_protected(const SimOptions& options, const DeviceMemory& memory, unsigned code)
{
    std::size_t first = 0;
    std::size_t count = 0;
    group_units(options, code, first, count);
    for (std::size_t unit = first; unit < first + count; ++unit) {
        if (memory.write_protected[unit]) {
            return true;
        }
    }
    return false;
}

// The option byte that holds group code's bit, and the bit: bank 2's
// groups in bank 2's option bytes, kept after bank 1's.
bool bit_place(const SimOptions& options, unsigned code, std::size_t& offset, unsigned& bit)
{
    const WrpGroups& groups = options.write_protection;
    switch (groups.layout) {
    case WrpLayout::none:
    case WrpLayout::areas:
        return false;
    case WrpLayout::f1_bytes:   // WRPn at 8 + 2n, nWRPn after it
        offset = 8 + 2 * std::size_t{code / 8};
        bit = code % 8;
        return code < 32;
    case WrpLayout::f4_word:   // nWRP bits 11:0, least significant byte first
        if (groups.bank2_first_group != 0 && code >= groups.bank2_first_group) {
            code -= groups.bank2_first_group;
            if (options.option2_base == 0 || code >= 12) {
                return false;
            }
            offset = options.option_size + 8 + std::size_t{code / 8};
            bit = code % 8;
            return true;
        }
        offset = 8 + std::size_t{code / 8};
        bit = code % 8;
        return code < 12;
    }
    return false;
}

// Areas: WRP1A and WRP1B at 0x18 and 0x20 of a bank's option bytes.
constexpr std::size_t kAreaOffsets[] = {0x18, 0x20};
constexpr std::uint32_t kAreaField = 0x7F;   // bits 6:0 and 22:16

std::uint32_t load_word(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return word;
}

void store_word(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t word)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

struct Bank {
    std::size_t options;   // where its option bytes start in option_bytes
    std::size_t first;     // its first unit
    std::size_t count;
};

// The banks whose option bytes hold areas: bank 2 only where its own option bytes are kept.
std::size_t area_banks(const SimOptions& options, Bank* banks)
{
    const std::size_t first2 = bank1_units(options);
    banks[0] = {0, 0, first2};
    if (options.option2_base == 0 || options.bank_size == 0) {
        return 1;
    }
    banks[1] = {options.option_size, first2, unit_count(options) - first2};
    return 2;
}

// Each bank's protected units as at most two areas; a third run and more
// join the second area, which then covers what lies between them too.
void show_areas(const SimOptions& options, DeviceMemory& memory)
{
    Bank banks[2];
    const std::size_t bank_count = area_banks(options, banks);
    for (std::size_t b = 0; b < bank_count; ++b) {
        const Bank& bank = banks[b];
        std::size_t starts[2] = {};
        std::size_t ends[2] = {};
        std::size_t runs = 0;
        for (std::size_t unit = 0; unit < bank.count; ++unit) {
            if (!memory.write_protected[bank.first + unit]) {
                continue;
            }
            if (runs > 0 && ends[runs - 1] + 1 == unit) {
                ends[runs - 1] = unit;
            } else if (runs < 2) {
                starts[runs] = unit;
                ends[runs] = unit;
                ++runs;
            } else {
                ends[1] = unit;
            }
        }
        for (std::size_t a = 0; a < 2; ++a) {
            const std::size_t offset = bank.options + kAreaOffsets[a];
            if (offset + 8 > memory.option_bytes.size()) {
                continue;
            }
            const std::uint32_t kept = load_word(memory.option_bytes, offset) & ~(kAreaField << 16 | kAreaField);
            // No area: the first page all ones and the last 0, as the devices leave the factory.
            const std::uint32_t word =
                a < runs ? kept | static_cast<std::uint32_t>(ends[a]) << 16 | static_cast<std::uint32_t>(starts[a])
                         : kept | kAreaField;
            store_word(memory.option_bytes, offset, word);
            store_word(memory.option_bytes, offset + 4, ~word);
        }
    }
}

void take_areas(const SimOptions& options, DeviceMemory& memory)
{
    Bank banks[2];
    const std::size_t bank_count = area_banks(options, banks);
    for (std::size_t b = 0; b < bank_count; ++b) {
        const Bank& bank = banks[b];
        for (const std::size_t area : kAreaOffsets) {
            const std::size_t offset = bank.options + area;
            if (offset + 8 > memory.option_bytes.size()) {
                continue;
            }
            const std::uint32_t word = load_word(memory.option_bytes, offset);
            if ((word ^ load_word(memory.option_bytes, offset + 4)) != 0xFFFFFFFFu) {
                continue;   // a mismatch loads as no protection
            }
            const std::size_t start = word & kAreaField;
            const std::size_t end = word >> 16 & kAreaField;
            for (std::size_t unit = start; unit <= end && unit < bank.count; ++unit) {
                memory.write_protected[bank.first + unit] = true;
            }
        }
    }
}

}   // namespace

std::size_t unit_count(const SimOptions& options)
{
    if (options.layout.empty()) {
        return options.flash_size / options.page_size;
    }
    std::size_t count = 0;
    for (const SectorRun& run : options.layout) {
        count += run.count;
    }
    return count;
}

bool unit_span(const SimOptions& options, std::uint32_t unit, std::size_t& offset, std::size_t& size)
{
    if (options.layout.empty()) {
        offset = std::size_t{unit} * options.page_size;
        size = options.page_size;
        return unit < options.flash_size / options.page_size;
    }
    offset = 0;
    for (const SectorRun& run : options.layout) {
        if (unit < run.count) {
            offset += std::size_t{unit} * run.size;
            size = run.size;
            return true;
        }
        unit -= run.count;
        offset += std::size_t{run.count} * run.size;
    }
    return false;
}

std::size_t unit_at(const SimOptions& options, std::size_t offset)
{
    if (options.layout.empty()) {
        return offset / options.page_size;
    }
    std::size_t unit = 0;
    for (const SectorRun& run : options.layout) {
        const std::size_t run_bytes = std::size_t{run.count} * run.size;
        if (offset < run_bytes) {
            return unit + offset / run.size;
        }
        offset -= run_bytes;
        unit += run.count;
    }
    return unit;
}

bool any_protected(const SimOptions& options, const DeviceMemory& memory, std::size_t offset, std::size_t size)
{
    const std::size_t last = unit_at(options, offset + size - 1);
    for (std::size_t unit = unit_at(options, offset); unit <= last && unit < memory.write_protected.size();
         ++unit) {
        if (memory.write_protected[unit]) {
            return true;
        }
    }
    return false;
}

void protect_group(const SimOptions& options, DeviceMemory& memory, unsigned code)
{
    std::size_t first = 0;
    std::size_t count = 0;
    group_units(options, code, first, count);
    for (std::size_t unit = first; unit < first + count; ++unit) {
        memory.write_protected[unit] = true;
    }
}

void show_write_protection(const SimOptions& options, DeviceMemory& memory)
{
    const WrpLayout layout = options.write_protection.layout;
    if (layout == WrpLayout::areas) {
        show_areas(options, memory);
        take_write_protection(options, memory);   // the second area may have taken in more units
        return;
    }
    for (unsigned code = 0; code < group_count(options); ++code) {
        std::size_t offset = 0;
        unsigned bit = 0;
        if (!bit_place(options, code, offset, bit) || offset >= memory.option_bytes.size()) {
            continue;
        }
        std::uint8_t& value = memory.option_bytes[offset];
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        value = group_protected(options, memory, code) ? static_cast<std::uint8_t>(value & ~mask)
                                                       : static_cast<std::uint8_t>(value | mask);
        if (layout == WrpLayout::f1_bytes && offset + 1 < memory.option_bytes.size()) {
            memory.option_bytes[offset + 1] = static_cast<std::uint8_t>(~value);
        }
    }
}

void take_write_protection(const SimOptions& options, DeviceMemory& memory)
{
    if (options.write_protection.layout == WrpLayout::none) {
        return;
    }
    memory.write_protected.assign(unit_count(options), false);
    if (options.write_protection.layout == WrpLayout::areas) {
        take_areas(options, memory);
        return;
    }
    for (unsigned code = 0; code < group_count(options); ++code) {
        std::size_t offset = 0;
        unsigned bit = 0;
        if (bit_place(options, code, offset, bit) && offset < memory.option_bytes.size() &&
            (memory.option_bytes[offset] & (1u << bit)) == 0) {
            protect_group(options, memory, code);
        }
    }
}

bool parse_number_list(const char* text, std::vector<std::uint32_t>& numbers)
{
    numbers.clear();
    if (text[0] == '-' && text[1] == '\0') {
        return true;
    }
    const char* cursor = text;
    for (;;) {
        char* end = nullptr;
        if (*cursor < '0' || *cursor > '9') {
            return false;
        }
        const unsigned long low = std::strtoul(cursor, &end, 10);
        unsigned long high = low;
        cursor = end;
        if (*cursor == '-') {
            ++cursor;
            if (*cursor < '0' || *cursor > '9') {
                return false;
            }
            high = std::strtoul(cursor, &end, 10);
            cursor = end;
        }
        if (high < low || high > 0xFFFF) {
            return false;
        }
        for (unsigned long n = low; n <= high; ++n) {
            numbers.push_back(static_cast<std::uint32_t>(n));
        }
        if (*cursor == '\0') {
            return true;
        }
        if (*cursor != ',') {
            return false;
        }
        ++cursor;
    }
}

std::string protected_unit_list(const std::vector<bool>& units)
{
    std::string text;
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        if (!units[unit]) {
            continue;
        }
        std::size_t last = unit;
        while (last + 1 < units.size() && units[last + 1]) {
            ++last;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(unit);
        if (last != unit) {
            text += '-';
            text += std::to_string(last);
        }
        unit = last;
    }
    return text.empty() ? "-" : text;
}
