#pragma once

#include <cstdint>

// Both ends inclusive; a high of 0 means nothing was stored.
struct AddressRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kFlashSize = 0x100000;
constexpr std::uint32_t kOptionWindowLow = 0x1FF80000;
constexpr std::uint32_t kOptionWindowHigh = 0x1FFFFFFF;
constexpr std::uint32_t kOptionBlockSize = 128;

struct MemoryImage {
    std::uint8_t flash[kFlashSize];        // device addresses from kFlashBase
    AddressRange program_range;
    std::uint8_t option_block[kOptionBlockSize];   // from option_range.low
    AddressRange option_range;
};

// Zero-filled at start and never cleared; the read operation also uses flash
// as its receive buffer.
extern MemoryImage memory_image;

// Puts one byte of a hex file into the flash image or the option block, or
// drops it when its address belongs to neither.
void store_byte(std::uint32_t address, std::uint8_t value);
