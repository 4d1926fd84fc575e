#include "image/hex_reader.h"


#include "image/memory_image.h"

bool read_hex_field(const char*& cursor, int digits, std::uint8_t& sum, std::uint32_t& value)
{
    value = 0;
    for (int i = 1; i <= digits; ++i) {
        const char c = *cursor++;
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;   // lower case too; the terminator also stops here
        value = value * 16 + digit;
        if (i % 2 == 0)
            sum = static_cast<std::uint8_t>(sum + (value & 0xFF));
    }
    return true;
}

namespace {

// Where the data records of one file go: SEG and ULBA stay in force until a
// record of their own type replaces them.
struct HexBases {
    std::uint32_t segment = 0;
    std::uint32_t upper_linear = 0;
};

bool read_intel_record(const char* cursor, HexBases& bases)
{
    std::uint8_t sum = 0;
    std::uint32_t count, offset, type, value;
    if (!read_hex_field(cursor, 2, sum, count) || !read_hex_field(cursor, 4, sum, offset) ||
        !read_hex_field(cursor, 2, sum, type) || type > 5)
        return false;

    static constexpr std::uint32_t kRequiredCount[] = {0, 0, 2, 4, 2, 4};
    if (type == 0) {
        const std::uint32_t address = bases.upper_linear * 65536 + bases.segment * 16 + offset;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!read_hex_field(cursor, 2, sum, value))
                return false;
            store_byte(address + i, static_cast<std::uint8_t>(value));
        }
    } else {
        if (count != kRequiredCount[type])
            return false;
        if (type != 1 && !read_hex_field(cursor, type == 3 || type == 5 ? 8 : 4, sum, value))
            return false;
        if (type == 2)
            bases.segment = value;
        else if (type == 4)
            bases.upper_linear = value;
    }
    return read_hex_field(cursor, 2, sum, value) && sum == 0;
}

bool read_s_record(const char* cursor)
{
    int address_bytes;
    switch (cursor[1]) {
    case '1': address_bytes = 2; break;
    case '2': address_bytes = 3; break;
    case '3': address_bytes = 4; break;
    default: return true;   // header, count and termination records carry no data
    }
    cursor += 2;
    std::uint8_t sum = 0;
    std::uint32_t count, address, value;
    if (!read_hex_field(cursor, 2, sum, count))
        return false;
    const int data_bytes = static_cast<int>(count) - address_bytes - 1;
    if (data_bytes < 0 || !read_hex_field(cursor, address_bytes * 2, sum, address))
        return false;
    for (int i = 0; i < data_bytes; ++i) {
        if (!read_hex_field(cursor, 2, sum, value))
            return false;
        store_byte(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(value));
    }
    return read_hex_field(cursor, 2, sum, value) && sum == 0xFF;
}

}  // namespace

long load_hex_file(FILE* stream)
{
    char line[kHexLineBufferSize];
    long line_number = 0;
    HexBases bases;
    // A line longer than the buffer comes in pieces, and each piece counts as a line.
    while (std::fgets(line, sizeof line, stream) != nullptr) {
        ++line_number;
        const signed char first = static_cast<signed char>(line[0]);
        bool good = true;
        if (first == ':')
            good = read_intel_record(line + 1, bases);
        else if (first == 'S')
            good = read_s_record(line);
        else if (first >= 32)
            good = false;
        // Below 32 as a signed byte (line ends, tabs, bytes 128 to 255): counted, ignored.
        if (!good)
            return line_number;
    }
    return std::feof(stream) ? 0 : -1;
}
