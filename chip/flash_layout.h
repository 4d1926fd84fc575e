#pragma once

// Page and sector arithmetic: where an address falls among a part's erase
// units, the number the boot loader takes for that unit, and whether an
// image fits the part. Sends nothing and prints nothing: the caller says
// what was found.

#include <cstddef>
#include <cstdint>

#include "chip/parts.h"
#include "common/memory_map.h"

// What the part's dual-bank option (Part::bank_option_address) was found to say.
enum class BankOption : std::uint8_t {
    none,        // the part has none, or it does not count at this size
    as_table,    // the layout the table gives
    other_mode,  // the other mode: one bank (other_mode_one_bank), else a layout the table lacks
    unread,      // READ MEMORY did not give it
};

// The connected chip: its table entry (nullptr for an unknown product ID),
// and the flash size resolved from the size register where the part has one.
struct Chip {
    const Part* part = nullptr;
    std::uint16_t product_id = 0;
    std::uint32_t flash_size = 0;
    // The part has a size register that gave no size: flash_size is the
    // largest the ID covers.
    bool size_unread = false;
    // It was read, but held no size this part can have (0, or above what
    // the ID covers): that value in bytes, with size_unread set.
    bool size_impossible = false;
    std::uint32_t size_read = 0;
    BankOption bank_option = BankOption::none;
};

// The flash's address ranges: one, or two where bank 2 lies apart from bank 1.
struct FlashRuns {
    std::uint32_t low[2];
    std::uint32_t high[2];   // inclusive
    std::size_t count;
};

struct EraseUnit {
    std::uint32_t address;
    std::uint32_t size;
    std::uint16_t number;   // as the boot loader's erase commands take it
    std::uint32_t erase_max_ms;
};

enum class UnitLookup { ok, outside_flash, number_unknown };

// Whether the table describes the flash's layout as the chip was found:
// false for an unknown part or layout, or a dual-bank option that says (or
// may say) a mode the table does not describe.
bool layout_described(const Chip& chip);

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

FlashRuns flash_runs(const Chip& chip);

// Whether the flash holds address (false between banks that lie apart).
bool in_flash(const Chip& chip, std::uint32_t address);

// Where bank 2 begins; 0 on a part with one bank.
std::uint32_t bank2_start(const Chip& chip);

// The size of WRITE MEMORY blocks for -e: the smallest erase unit where it is
// under 256 bytes (the L0's 128-byte pages), so that no block reaches into a
// unit that was not erased; else 256.
std::uint32_t write_block_size(const Part& part);

// Whether option bytes at low..high, the word that holds high included, lie
// within one of the part's own areas.
bool options_within(const Part& part, std::uint32_t low, std::uint32_t high);
