#pragma once

// -e's erase: ERASE with a list of page numbers, or EXTENDED ERASE with a
// list of 16-bit unit numbers, for exactly the pages or sectors that hold
// the image's loaded blocks, and never the alternative erase through
// readout protection, which would clear the whole flash. Where the units
// lie and how the boot loader numbers them comes from flash_layout.h.

#include <cstdint>

#include "link/flash_layout.h"
#include "link/port.h"

// Requests are kept small, since no document gives the boot loader's limit:
// a sector (a unit of 16 KiB or more) goes alone, pages go a few at a time.
constexpr std::uint32_t kSectorSize = 16 * 1024;
constexpr std::uint32_t kMaxPagesPerRequest = 8;

// The units to erase, found before anything is sent.
struct ErasePlan {
    std::uint32_t count = 0;   // 0: nothing is loaded in flash
    std::uint32_t low = 0;     // first byte of the first unit
    std::uint32_t high = 0;    // last byte of the last unit
    bool sectors = false;
};

// Walks the loaded blocks: 0 with the plan, or 4 with a line that says why
// a unit cannot be erased (no number for it, or none ERASE can send).
int plan_erase(const Chip& chip, std::uint8_t erase_code, ErasePlan& plan);

// Erases the planned units with the erase command the boot loader lists
// first: 0, or 4 after "failed." and a line that says what was refused.
int erase_units(PortHandle port, const Chip& chip, std::uint8_t erase_code, const ErasePlan& plan);
