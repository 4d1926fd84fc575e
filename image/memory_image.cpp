#include "image/memory_image.h"

MemoryImage memory_image;

void store_byte(std::uint32_t address, std::uint8_t value)
{
    if (address >= kFlashBase && address <= kFlashBase + (kFlashSize - 1)) {
        AddressRange& range = memory_image.program_range;
        if (range.low == 0 || address < range.low)
            range.low = address;
        if (address > range.high)
            range.high = address;
        memory_image.flash[address - kFlashBase] = value;
        return;
    }

    AddressRange& range = memory_image.option_range;
    if (range.low == 0) {
        if (address < kOptionWindowLow || address > kOptionWindowHigh)
            return;
        range.low = address;   // the first option byte accepted fixes the block's base
    }
    // Once the base is set, its 128 bytes are accepted even past the window's end.
    if (address < range.low || address - range.low >= kOptionBlockSize)
        return;
    if (address > range.high)
        range.high = address;
    memory_image.option_block[address - range.low] = value;
}
