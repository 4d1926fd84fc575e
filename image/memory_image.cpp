#include "image/memory_image.h"

#include <cstring>

MemoryImage memory_image;

namespace {

// Whether count bytes (at least one) from address all lie in the flash image.
bool run_in_flash(std::uint32_t address, std::uint32_t count)
{
    const std::uint32_t offset = address - kFlashBase;   // wraps round below the image
    return offset < kFlashSize && count - 1 < kFlashSize - offset;
}

void mark_loaded(std::uint32_t offset, std::uint32_t count)
{
    for (; count != 0 && offset % 8 != 0; --count, ++offset)
        memory_image.loaded[offset / 8] |= static_cast<std::uint8_t>(1u << (offset % 8));
    std::memset(memory_image.loaded + offset / 8, 0xFF, count / 8);
    offset += count / 8 * 8;
    for (count %= 8; count != 0; --count, ++offset)
        memory_image.loaded[offset / 8] |= static_cast<std::uint8_t>(1u << (offset % 8));
}

void widen(AddressRange& range, std::uint32_t address)
{
    if (range.high == 0 || address < range.low)
        range.low = address;
    if (address > range.high)
        range.high = address;
}

// Bytes come mostly in ascending runs, so a dropped byte nearly always
// extends a range already noted.
void note_dropped(std::uint32_t address)
{
    DroppedRanges& dropped = memory_image.dropped;
    for (std::size_t i = 0; i < dropped.count; ++i) {
        AddressRange& range = dropped.ranges[i];
        if (address >= range.low && address <= range.high)
            return;
        if (address - range.high == 1) {
            range.high = address;
            return;
        }
        if (range.low - address == 1) {
            range.low = address;
            return;
        }
    }
    if (dropped.count < kDroppedRangeCount)
        dropped.ranges[dropped.count++] = {address, address};
    else
        dropped.more = true;
}

}   // namespace

void store_byte(std::uint32_t address, std::uint8_t value)
{
    ++memory_image.stored_count;
    if (run_in_flash(address, 1)) {
        widen(memory_image.program_range, address);
        memory_image.flash[address - kFlashBase] = value;
        mark_loaded(address - kFlashBase, 1);
        return;
    }
    if (address > kFlashBase && address <= kFlashRegionHigh) {
        widen(memory_image.beyond_flash, address);
        return;
    }

    AddressRange& range = memory_image.option_range;
    if (range.low == 0) {
        if (address < kOptionWindowLow || address > kOptionWindowHigh) {
            note_dropped(address);
            return;
        }
        range.low = address;   // the first option byte accepted fixes the block's base
    }
    // The block ends with the window: above it lies RAM, not option bytes.
    if (address < range.low || address - range.low >= kOptionBlockSize || address > kOptionWindowHigh) {
        note_dropped(address);
        return;
    }
    if (address > range.high)
        range.high = address;
    memory_image.option_block[address - range.low] = value;
}

void store_bytes(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count)
{
    if (count == 0)
        return;
    if (run_in_flash(address, count)) {
        memory_image.stored_count += count;
        widen(memory_image.program_range, address);
        widen(memory_image.program_range, address + (count - 1));
        std::memcpy(memory_image.flash + (address - kFlashBase), bytes, count);
        mark_loaded(address - kFlashBase, count);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        store_byte(address + i, bytes[i]);
}

bool byte_loaded(std::uint32_t address)
{
    const std::uint32_t offset = address - kFlashBase;
    return offset < kFlashSize && (memory_image.loaded[offset / 8] >> (offset % 8) & 1) != 0;
}

bool range_loaded(std::uint32_t address, std::uint32_t size)
{
    std::uint32_t offset = address - kFlashBase;
    if (offset >= kFlashSize)
        return false;
    const std::uint32_t end = size > kFlashSize - offset ? kFlashSize : offset + size;
    // Bit by bit to the first whole byte of marks, then a byte of marks at a time.
    for (; offset < end && offset % 8 != 0; ++offset)
        if (byte_loaded(kFlashBase + offset))
            return true;
    for (; offset + 8 <= end; offset += 8)
        if (memory_image.loaded[offset / 8] != 0)
            return true;
    for (; offset < end; ++offset)
        if (byte_loaded(kFlashBase + offset))
            return true;
    return false;
}

bool block_loaded(std::uint32_t address, std::uint32_t block_size)
{
    const std::uint32_t offset = (address - kFlashBase) / block_size * block_size;
    return range_loaded(kFlashBase + offset, block_size);
}

void fill_unloaded(std::uint8_t value, std::uint32_t block_size)
{
    for (std::uint32_t block = 0; block < kFlashSize; block += block_size) {
        if (!block_loaded(kFlashBase + block, block_size))
            continue;
        for (std::uint32_t offset = block; offset < block + block_size; ++offset)
            if (!byte_loaded(kFlashBase + offset))
                memory_image.flash[offset] = value;
    }
}
