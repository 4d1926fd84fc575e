#pragma once

// Page and sector arithmetic: where an address falls among a part's erase
// units, the number the boot loader takes for that unit, and whether an
// image fits the part. Sends nothing and prints nothing: the caller says
// what was found.

#include <cstddef>
#include <cstdint>

#include "chip/parts.h"
#include "common/memory_map.h"

// The connected chip: its table entry (nullptr for an unknown product ID),
// and the flash size resolved from the size register where the part has one.
struct Chip {
    const Part* part = nullptr;
    std::uint16_t product_id = 0;
    std::uint32_t flash_size = 0;
    // The part has a size register that could not be read: flash_size is
    // the largest the ID covers.
    bool size_unread = false;
    // The dual-bank option says the flash is laid out otherwise than the
    // table describes, or could not be read.
    bool other_bank_mode = false;
};

struct EraseUnit {
    std::uint32_t address;
    std::uint32_t size;
    std::uint16_t number;   // as the boot loader's erase commands take it
    std::uint32_t erase_max_ms;
};

enum class UnitLookup { ok, outside_flash, number_unknown };

// The unit that holds address; number as the boot loader takes it.
UnitLookup find_unit(const Chip& chip, std::uint32_t address, EraseUnit& unit);

// Why find_unit gave number_unknown there, for the refusal line: a sentence
// without its full stop.
const char* unit_refusal(const Chip& chip, std::uint32_t address);

// "4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors", "128 x 1 KiB pages" or,
// for two banks, "2 banks of 8 x 128 KiB sectors"; "unknown" where the
// table has no layout.
void describe_layout(const Chip& chip, char* out, std::size_t size);

// The first address past the chip's flash.
std::uint32_t flash_end(const Chip& chip);

// Whether option bytes at low..high, the word that holds high included, lie
// within the part's own.
bool options_within(const Part& part, std::uint32_t low, std::uint32_t high);
