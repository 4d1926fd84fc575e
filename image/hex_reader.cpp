#include "image/hex_reader.h"

#include <cstring>

#include "common/byte_order_mark.h"
#include "image/memory_image.h"

namespace {

constexpr int kHexLineBufferSize = 600;

// The value of each character as an upper-case hex digit; kNotDigit for every
// other character, lower-case letters and the terminator included.
constexpr std::uint8_t kNotDigit = 0xFF;

struct DigitTable {
    std::uint8_t value[256];
};

constexpr DigitTable make_digit_table()
{
    DigitTable table{};
    for (std::uint8_t& v : table.value)
        v = kNotDigit;
    for (int c = '0'; c <= '9'; ++c)
        table.value[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table.value[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}

constexpr DigitTable kDigitTable = make_digit_table();

std::uint8_t digit_of(char c)
{
    return kDigitTable.value[static_cast<unsigned char>(c)];
}

}   // namespace

HexFault hex_fault;
bool hex_end_missing = false;

bool read_hex_field(const char*& cursor, int digits, std::uint8_t& sum, std::uint32_t& value)
{
    value = 0;
    for (int i = 1; i <= digits; ++i) {
        const std::uint8_t digit = digit_of(*cursor++);
        if (digit == kNotDigit)
            return false;
        value = value * 16 + digit;
        if (i % 2 == 0)
            sum = static_cast<std::uint8_t>(sum + (value & 0xFF));
    }
    return true;
}

namespace {

// The data bytes of one record: at most 255, from the 8-bit byte count.
constexpr std::uint32_t kMaxDataBytes = 255;

// Decodes up to count bytes of two digits each from cursor into bytes and
// returns how many were whole: it stops at the first invalid digit, and the
// second digit of a byte is looked at only when the first one is valid, so
// that it never reads past the line's terminator.
std::uint32_t read_data_bytes(const char* cursor, std::uint32_t count, std::uint8_t* bytes)
{
    for (std::uint32_t i = 0; i < count; ++i, cursor += 2) {
        const std::uint8_t high = digit_of(cursor[0]);
        if (high == kNotDigit)
            return i;
        const std::uint8_t low = digit_of(cursor[1]);
        if (low == kNotDigit)
            return i;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return count;
}

// The faults of one line, each noted in hex_fault; they return false so
// that a record reader can end with them.
bool digit_fault(const char* line, const char* at)
{
    const bool line_end = *at == '\0' || *at == '\n' || *at == '\r';
    hex_fault = {.kind = line_end ? HexFaultKind::ends_early : HexFaultKind::not_hex_digit,
                 .column = static_cast<int>(at - line) + 1,
                 .character = *at};
    return false;
}

bool value_fault(HexFaultKind kind, std::uint32_t found, std::uint32_t expected)
{
    hex_fault = {.kind = kind, .found = found, .expected = expected};
    return false;
}

bool count_fault(std::uint32_t found, std::uint32_t expected, std::uint32_t record_type, bool s_record)
{
    hex_fault = {.kind = HexFaultKind::byte_count,
                 .record_type = record_type,
                 .s_record = s_record,
                 .found = found,
                 .expected = expected};
    return false;
}

// read_hex_field that notes an invalid digit, which lies just before the cursor.
bool read_field(const char* line, const char*& cursor, int digits, std::uint8_t& sum, std::uint32_t& value)
{
    return read_hex_field(cursor, digits, sum, value) || digit_fault(line, cursor - 1);
}

// Reads count data bytes at cursor into the image from address and adds them
// to sum. On an invalid digit the bytes before it stay stored, as when each
// byte is stored as soon as it is read.
bool read_data_record(const char* line, const char*& cursor, std::uint32_t address, std::uint32_t count,
                      std::uint8_t& sum)
{
    // Zeroed only for the compiler: store_bytes reads just the whole bytes, which are set.
    std::uint8_t bytes[kMaxDataBytes] = {};
    const std::uint32_t whole = read_data_bytes(cursor, count, bytes);
    store_bytes(address, bytes, whole);
    if (whole != count) {
        const char* at = cursor + 2 * whole;
        return digit_fault(line, digit_of(at[0]) == kNotDigit ? at : at + 1);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    cursor += 2 * count;
    return true;
}

// Text after a record's checksum is not looked at, but for the start of
// another record, which would be lost in silence: a record takes a line.
bool check_after_record(const char* line, const char* cursor)
{
    const char* at = cursor + std::strspn(cursor, " \t");
    if (*at != ':' && *at != 'S')
        return true;
    hex_fault = {
        .kind = HexFaultKind::second_record, .column = static_cast<int>(at - line) + 1, .character = *at};
    return false;
}

// The last field: the checksum that makes the record's bytes add up to total.
bool read_checksum(const char* line, const char* cursor, std::uint8_t sum, std::uint8_t total)
{
    const std::uint8_t before = sum;
    std::uint32_t value;
    if (!read_field(line, cursor, 2, sum, value))
        return false;
    if (sum != total)
        return value_fault(HexFaultKind::checksum, value, static_cast<std::uint8_t>(total - before));
    return check_after_record(line, cursor);
}

// Where the data records of one file go: SEG and ULBA stay in force until a
// record of their own type replaces them.
struct HexBases {
    std::uint32_t segment = 0;
    std::uint32_t upper_linear = 0;
};

bool read_intel_record(const char* line, HexBases& bases)
{
    const char* cursor = line + 1;
    std::uint8_t sum = 0;
    std::uint32_t count, offset, type, value;
    if (!read_field(line, cursor, 2, sum, count) || !read_field(line, cursor, 4, sum, offset) ||
        !read_field(line, cursor, 2, sum, type))
        return false;
    if (type > 5)
        return value_fault(HexFaultKind::record_type, type, 0);

    static constexpr std::uint32_t kRequiredCount[] = {0, 0, 2, 4, 2, 4};
    if (type == 0) {
        const std::uint32_t address = bases.upper_linear * 65536 + bases.segment * 16 + offset;
        if (!read_data_record(line, cursor, address, count, sum))
            return false;
    } else {
        if (count != kRequiredCount[type])
            return count_fault(count, kRequiredCount[type], type, false);
        if (type != 1 && !read_field(line, cursor, type == 3 || type == 5 ? 8 : 4, sum, value))
            return false;
        if (type == 2)
            bases.segment = value;
        else if (type == 4)
            bases.upper_linear = value;
    }
    return read_checksum(line, cursor, sum, 0);
}

bool read_s_record(const char* line)
{
    int address_bytes;
    switch (line[1]) {
    case '1':
        address_bytes = 2;
        break;
    case '2':
        address_bytes = 3;
        break;
    case '3':
        address_bytes = 4;
        break;
    case '0':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return true;   // header, count and termination records carry no data
    default:
        // S4 is reserved, and anything else is no type: a data record
        // whose type digit was damaged would be lost in silence.
        hex_fault = {.kind = HexFaultKind::s_record_type, .column = 2, .character = line[1]};
        return false;
    }
    const char* cursor = line + 2;
    std::uint8_t sum = 0;
    std::uint32_t count, address;
    if (!read_field(line, cursor, 2, sum, count))
        return false;
    const int data_bytes = static_cast<int>(count) - address_bytes - 1;
    if (data_bytes < 0)
        return count_fault(count, static_cast<std::uint32_t>(address_bytes + 1),
                           static_cast<std::uint32_t>(line[1] - '0'), true);
    if (!read_field(line, cursor, address_bytes * 2, sum, address) ||
        !read_data_record(line, cursor, address, static_cast<std::uint32_t>(data_bytes), sum))
        return false;
    return read_checksum(line, cursor, sum, 0xFF);
}

// The stream read in large blocks and cut into lines for the line buffer: a
// line ends after its line end (LF, CR LF, or a CR alone, as old Mac editors
// and some tools write), or at the end of the input. A line that a read
// error cuts short is not given, as fgets gives none then.
constexpr std::size_t kBlockSize = 1 << 15;

// The line buffer holds the longest line, a CR and the terminator.
constexpr std::size_t kLongestLine = kLongestHexLine;
static_assert(kLongestLine + 2 == kHexLineBufferSize);

// next_line's answer for a line longer than kLongestLine: it is not cut
// into pieces, which would be read as lines of their own.
constexpr std::size_t kLineTooLong = static_cast<std::size_t>(-1);

struct LineSource {
    FILE* stream = nullptr;
    char block[kBlockSize];   // left uninitialised: only what fread filled is read
    std::size_t next = 0;     // the first character not yet given
    std::size_t filled = 0;   // characters in block
    bool ended = false;       // the stream has nothing more to give
    bool failed = false;      // and stopped on a read error
};

// Fills the block behind the unfinished line at its start; false when the
// stream has nothing more to give.
bool refill(LineSource& source)
{
    if (source.ended)
        return false;
    const std::size_t available = source.filled - source.next;
    std::memmove(source.block, source.block + source.next, available);
    source.next = 0;
    source.filled = available;
    const std::size_t wanted = kBlockSize - available;
    const std::size_t got = std::fread(source.block + available, 1, wanted, source.stream);
    source.filled += got;
    if (got < wanted) {
        source.ended = true;
        source.failed = std::ferror(source.stream) != 0;
    }
    return true;
}

// Copies the next line into line, terminated, and gives its length, which
// counts any NUL in it; 0 when there is none, kLineTooLong for a line longer
// than kLongestLine. The LF of a CR LF that would not fit the buffer is not
// copied: nothing after a line's CR is read.
std::size_t next_line(LineSource& source, char (&line)[kHexLineBufferSize])
{
    for (;;) {
        const char* start = source.block + source.next;
        const std::size_t available = source.filled - source.next;
        const std::size_t window = available < kLongestLine + 1 ? available : kLongestLine + 1;
        const void* lf = std::memchr(start, '\n', window);
        std::size_t end =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : window;
        if (const void* cr = std::memchr(start, '\r', end))
            end = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
        std::size_t length;
        if (end == window) {
            // No line end among the characters a line may hold.
            if (window > kLongestLine)
                return kLineTooLong;
            if (refill(source))
                continue;
            if (source.failed || available == 0)
                return 0;
            length = available;
        } else if (start[end] == '\r' && end + 1 == available) {
            // Whether an LF follows the CR is not yet known.
            if (refill(source))
                continue;
            if (source.failed)
                return 0;
            length = available;
        } else {
            length = end + 1;
            if (start[end] == '\r' && start[end + 1] == '\n')
                ++length;
        }
        source.next += length;
        if (length > kHexLineBufferSize - 1)
            length = kHexLineBufferSize - 1;
        std::memcpy(line, start, length);
        line[length] = '\0';
        return length;
    }
}

// Blanks and control characters, NUL included: all that a line may hold and
// still be skipped. A line with anything else in it, a record after a tab
// for one, is a format error rather than data lost in silence.
bool only_blanks(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c > 32 && c != 127)
            return false;
    }
    return true;
}

// An Intel HEX end-of-file record (type 01), or an S7, S8 or S9
// termination record: the last record a whole file holds.
bool is_end_record(const char* record)
{
    if (record[0] == 'S')
        return record[1] >= '7' && record[1] <= '9';
    return record[7] == '0' && record[8] == '1';
}

}   // namespace

long load_hex_file(FILE* stream)
{
    ++memory_image.file_count;
    hex_end_missing = false;
    LineSource source;
    source.stream = stream;
    char line[kHexLineBufferSize];
    long line_number = 0;
    HexBases bases;
    unsigned long since_record = 0;
    bool records = false;
    bool end_record = false;
    for (std::size_t length; (length = next_line(source, line)) != 0;) {
        ++line_number;
        if (length == kLineTooLong) {
            hex_fault = {.kind = HexFaultKind::line_too_long};
            return line_number;
        }
        since_record += length;
        const char* text = line;
        if (line_number == 1 && length >= kByteOrderMarkLength &&
            std::memcmp(line, kByteOrderMark, kByteOrderMarkLength) == 0) {
            text += kByteOrderMarkLength;
            length -= kByteOrderMarkLength;
        }
        bool good = true;
        if (text[0] == ':' || text[0] == 'S') {
            since_record = 0;
            good = text[0] == ':' ? read_intel_record(text, bases) : read_s_record(text);
            records = true;
            end_record = end_record || is_end_record(text);
        } else if (!only_blanks(text, length)) {
            hex_fault = {.kind = HexFaultKind::record_start, .column = 1, .character = text[0]};
            good = false;
        } else if (since_record >= kMaxBytesWithoutRecord) {
            hex_fault = {.kind = HexFaultKind::no_records};
            good = false;
        }
        // Nothing but blanks and control characters (empty lines, spaces,
        // CR alone, a DOS end-of-file byte): counted, ignored.
        if (!good)
            return line_number;
    }
    if (!std::feof(stream))
        return -1;
    hex_end_missing = records && !end_record;
    return 0;
}
