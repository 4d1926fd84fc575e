#pragma once

// What every reader leaves in the memory image, whatever its input: ranges
// that lie inside the flash image and the option block.

#include <cstdlib>

#include "image/memory_image.h"

inline void abort_unless_ranges_in_windows()
{
    const AddressRange& program = memory_image.program_range;
    if (program.high != 0 && (program.low < kFlashBase || program.high > kFlashBase + kFlashSize - 1 ||
                              program.low > program.high))
        std::abort();
    const AddressRange& options = memory_image.option_range;
    if (options.high != 0 && (options.high < options.low || options.high - options.low >= kOptionBlockSize))
        std::abort();
}
