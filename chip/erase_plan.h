#pragma once

// -e's erase plan: exactly the pages or sectors that hold the image's loaded
// blocks, found before anything is sent. The loaded blocks come in as an
// argument, so that the plan needs no image. Prints nothing: the caller
// prints the refusal that the plan gives.

#include <cstddef>
#include <cstdint>

#include "chip/flash_layout.h"

// A unit of 16 KiB or more is a sector, and goes alone in an erase request.
constexpr std::uint32_t kSectorSize = 16 * 1024;

bool is_sector(const EraseUnit& unit);

// The bytes a write loaded: loaded(address, count) tells whether any of the
// count bytes from address has data, over size bytes from kFlashBase; blocks
// of block_size bytes without data are passed over whole.
struct LoadedBlocks {
    bool (*loaded)(std::uint32_t address, std::uint32_t count);
    std::uint32_t block_size;
    std::uint32_t size;
};

// The next unit, from address on, that holds a loaded byte (not merely a
// byte of a loaded block: a 128-byte page beside the data keeps its
// contents); address moves past it. False when none is left, or when the unit that
// holds the next loaded block cannot be found (lookup says why; address is
// then that block's).
bool next_loaded_unit(const Chip& chip, const LoadedBlocks& blocks, std::uint32_t& address, EraseUnit& unit,
                      UnitLookup& lookup);

// Runs of adjacent units, for the lines that name them: the first few and
// the last, and how many runs there are.
constexpr std::size_t kNamedRuns = 3;
struct UnitRuns {
    std::uint32_t low[kNamedRuns] = {};
    std::uint32_t high[kNamedRuns] = {};   // inclusive
    std::uint32_t last_low = 0;
    std::uint32_t last_high = 0;
    std::uint32_t count = 0;
};

// Adds the unit at low..high, which lies above every unit added before.
void add_to_runs(UnitRuns& runs, std::uint32_t low, std::uint32_t high);

// "0x08000000-0x08003fff, 0x08008000-0x0800bfff", up to three runs; beyond
// them the first, an ellipsis and the last.
void format_runs(const UnitRuns& runs, char* out, std::size_t size);

enum class PlanRefusal {
    none,
    number_too_large,   // the erase command cannot carry the unit's number
    number_unknown,     // see unit_refusal
    outside_flash,
};

struct ErasePlan {
    std::uint32_t count = 0;   // 0: nothing is loaded in flash
    std::uint32_t low = 0;     // first byte of the first unit
    std::uint32_t high = 0;    // last byte of the last unit
    bool sectors = false;
    UnitRuns runs;
    std::uint32_t erase_max_ms = 0;   // the datasheet maxima of the units, added up
    PlanRefusal refusal = PlanRefusal::none;
    // Where the plan stopped: the unit's first byte and its number for
    // number_too_large, the loaded block's address otherwise.
    std::uint32_t refused_at = 0;
    std::uint16_t refused_number = 0;
};

// Walks the loaded blocks; largest_number is the highest unit number the
// erase command carries. A refusal leaves count as far as the walk came.
void plan_units(const Chip& chip, const LoadedBlocks& blocks, std::uint32_t largest_number, ErasePlan& plan);

// Whether the plan's units are every unit of the chip's flash, both banks
// included: then one global erase does the same work.
bool plan_covers_flash(const Chip& chip, const ErasePlan& plan);
