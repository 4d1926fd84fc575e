// Raw binary images, as objcopy -O binary and most IDEs write them: the bytes
// of the image and nothing else, so the address comes from the user.

#include "image/binary_reader.h"

#include <cstddef>
#include <cstring>

#include "common/byte_order_mark.h"
#include "image/elf_reader.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"

namespace {

constexpr std::size_t kBlockSize = 4096;
// The longest hex record (255 data bytes) and its line end.
constexpr std::size_t kLongestRecord = 523;
static_assert(kLongestRecord < kBlockSize);

bool blank_line_character(std::uint8_t c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Whether bytes begin, after a byte-order mark and blank lines as editors
// leave them, with one whole Intel HEX record or S-record, every digit valid
// in either case and the checksum right, and then a line end or nothing.
bool starts_with_hex_record(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t first = 0;
    if (count >= kByteOrderMarkLength && std::memcmp(bytes, kByteOrderMark, kByteOrderMarkLength) == 0)
        first = kByteOrderMarkLength;
    while (first < count && blank_line_character(bytes[first]))
        ++first;
    char line[kLongestRecord + 1];
    const std::size_t length = count - first < kLongestRecord ? count - first : kLongestRecord;
    std::memcpy(line, bytes + first, length);
    line[length] = '\0';
    // The reader takes upper-case digits only, but a misnamed file in lower
    // case is just as much text and not a binary.
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] >= 'a' && line[i] <= 'f')
            line[i] = static_cast<char>(line[i] - 'a' + 'A');
    const char* cursor = line + 1;
    std::uint8_t sum = 0;
    std::uint32_t record_count, value;
    if (line[0] == ':') {
        std::uint32_t type;
        if (!read_hex_field(cursor, 2, sum, record_count) || !read_hex_field(cursor, 4, sum, value) ||
            !read_hex_field(cursor, 2, sum, type) || type > 5)
            return false;
        ++record_count;   // the checksum
    } else if (line[0] == 'S' && line[1] >= '0' && line[1] <= '9') {
        ++cursor;
        if (!read_hex_field(cursor, 2, sum, record_count) || record_count == 0)
            return false;
    } else {
        return false;
    }
    for (std::uint32_t i = 0; i < record_count; ++i)
        if (!read_hex_field(cursor, 2, sum, value))
            return false;
    const std::uint8_t total = line[0] == ':' ? 0x00 : 0xFF;
    return sum == total && (*cursor == '\0' || *cursor == '\r' || *cursor == '\n');
}

bool in_window(std::uint32_t address, std::uint32_t low, std::uint32_t high)
{
    return address >= low && address <= high;
}

}   // namespace

BinaryFault load_binary_file(FILE* stream, std::uint32_t address)
{
    const std::uint32_t flash_high = kFlashBase + (kFlashSize - 1);
    std::uint32_t limit;
    BinaryFault past = {.kind = BinaryFaultKind::past_window};
    if (in_window(address, kFlashBase, flash_high)) {
        limit = flash_high;
    } else if (in_window(address, kOptionWindowLow, kOptionWindowHigh)) {
        const std::uint32_t base =
            memory_image.option_range.low != 0 ? memory_image.option_range.low : address;
        const std::uint32_t block_high = base + (kOptionBlockSize - 1);
        limit = block_high < kOptionWindowHigh ? block_high : kOptionWindowHigh;
        if (limit != kOptionWindowHigh || address < base)
            past = {.kind = BinaryFaultKind::outside_option_block, .limit = limit, .base = base};
        // Wholly below or above the block: nothing of it could be stored.
        if (address < base || address > limit)
            return past;
    } else {
        return {.kind = BinaryFaultKind::outside_windows};
    }
    past.limit = limit;

    ++memory_image.file_count;
    std::uint8_t block[kBlockSize];
    bool first = true;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, stream);
        if (got == 0 && std::ferror(stream) != 0)
            return {.kind = BinaryFaultKind::read_error};
        if (first) {
            if (got == 0)
                return {.kind = BinaryFaultKind::empty};
            if (starts_with_elf_magic(block, got))
                return {.kind = BinaryFaultKind::elf};
            if (starts_with_hex_record(block, got))
                return {.kind = BinaryFaultKind::hex_text};
            first = false;
        }
        if (got == 0)
            return {};
        if (got - 1 > limit - address)
            return past;
        store_bytes(address, block, static_cast<std::uint32_t>(got));
        if (got < sizeof block)
            return std::ferror(stream) != 0 ? BinaryFault{.kind = BinaryFaultKind::read_error}
                                            : BinaryFault{};
        // The next byte lies past the window when this block ended it.
        if (limit - address == got - 1) {
            const int next = std::fgetc(stream);
            if (next != EOF)
                return past;
            return std::ferror(stream) != 0 ? BinaryFault{.kind = BinaryFaultKind::read_error}
                                            : BinaryFault{};
        }
        address += static_cast<std::uint32_t>(got);
    }
}
