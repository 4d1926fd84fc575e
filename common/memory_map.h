#pragma once

// Where every STM32 keeps its flash: the memory image holds a file's program
// from here, and a part's pages and sectors are laid out from here. In
// common/, since the image and what is known of a chip do not build on each
// other. Prints nothing.

#include <cstdint>

constexpr std::uint32_t kFlashBase = 0x08000000;
// The flash region reaches far above the 2 MiB image: data there belong to a
// larger part, and writing the rest without them would not be what the file holds.
constexpr std::uint32_t kFlashRegionHigh = 0x0FFFFFFF;
