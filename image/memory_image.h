#pragma once

#include <cstddef>
#include <cstdint>

#include "common/memory_map.h"

// Both ends inclusive; a high of 0 means nothing was stored.
struct AddressRange {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

constexpr std::uint32_t kFlashSize = 0x200000;   // 2 MiB, the largest flash of the parts written
// Writes that send only what the files hold go in blocks of this size,
// aligned from the flash base: every part's flash-word alignment holds.
constexpr std::uint32_t kImageBlockSize = 256;
constexpr std::uint32_t kOptionWindowLow = 0x1FF80000;
constexpr std::uint32_t kOptionWindowHigh = 0x1FFFFFFF;
constexpr std::uint32_t kOptionBlockSize = 128;

// Where dropped bytes lay: data outside the flash region and outside the
// option block (an external QSPI flash, another chip's file), kept as the
// first few runs of addresses; further runs only set more.
constexpr std::size_t kDroppedRangeCount = 4;
struct DroppedRanges {
    AddressRange ranges[kDroppedRangeCount];   // both ends inclusive; 0 is a valid address here
    std::size_t count;
    bool more;
};

struct MemoryImage {
    std::uint8_t flash[kFlashSize];        // device addresses from kFlashBase
    std::uint8_t loaded[kFlashSize / 8];   // bit (offset % 8) of byte offset / 8: a file gave that byte
    AddressRange program_range;
    std::uint8_t option_block[kOptionBlockSize];   // from option_range.low
    AddressRange option_range;
    AddressRange beyond_flash;   // data in the flash region above the image
    DroppedRanges dropped;
    std::uint32_t file_count;   // hex files loaded, whatever they held
    std::uint64_t stored_count;   // bytes the files gave, kept or dropped
};

// Zero-filled at start and never cleared; the read operation also uses flash
// as its receive buffer.
extern MemoryImage memory_image;

// Puts one byte of a hex file into the flash image or the option block, or
// drops it, noting where, when its address belongs to neither.
void store_byte(std::uint32_t address, std::uint8_t value);

// Stores count bytes at consecutive addresses from address (modulo 2^32),
// leaving the image as that many calls of store_byte in order would. A run
// that lies wholly in the flash image, as nearly every record does, is put
// in with one copy and one update of the program range.
void store_bytes(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);

// Whether a file gave the flash byte at address.
bool byte_loaded(std::uint32_t address);

// Whether a file gave any byte of the size bytes from address.
bool range_loaded(std::uint32_t address, std::uint32_t size);

// Whether a file gave any byte of the block of block_size bytes (a power of
// two, at most kImageBlockSize) that holds address, blocks aligned from the
// flash base.
bool block_loaded(std::uint32_t address, std::uint32_t block_size);

// Sets every byte that no file gave, in the blocks of block_size that hold
// loaded data, to value: the flash's erased value, so that writing the
// block leaves those bytes as an erase left them.
void fill_unloaded(std::uint8_t value, std::uint32_t block_size);
