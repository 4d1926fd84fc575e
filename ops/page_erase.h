#pragma once

// -e's erase: ERASE with a list of page numbers, or EXTENDED ERASE with a
// list of 16-bit unit numbers, for exactly the pages or sectors that hold
// the image's loaded blocks, and never the alternative erase through
// readout protection, which would clear the whole flash. The plan comes from
// chip/erase_plan.h, the requests from protocol/erase.h; the step line, its
// dots and the refusals are printed here.

#include <cstdint>

#include "chip/erase_plan.h"
#include "image/memory_image.h"
#include "port/port.h"

// The image's loaded blocks, as the erase plan walks them.
inline constexpr LoadedBlocks kImageBlocks = {range_loaded, kImageBlockSize, kFlashSize};

// Plans the erase over the image's loaded blocks: 0 with the plan, or 4 with
// a line that says why a unit cannot be erased (no number for it, or none
// ERASE can send).
int plan_erase(const Chip& chip, std::uint8_t erase_code, ErasePlan& plan);

// Erases the planned units with the erase command the boot loader lists
// first, in one global erase where they are all the flash's: 0, or 4 after
// "failed.", a line that says what was refused and one that names every
// unit that may have been erased.
int erase_units(PortHandle port, const Chip& chip, std::uint8_t erase_code, const ErasePlan& plan);
