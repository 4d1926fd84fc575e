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

// The last field: the checksum that makes the record's bytes add up to total.
bool read_checksum(const char* line, const char* cursor, std::uint8_t sum, std::uint8_t total)
{
    const std::uint8_t before = sum;
    std::uint32_t value;
    if (!read_field(line, cursor, 2, sum, value))
        return false;
    return sum == total ||
           value_fault(HexFaultKind::checksum, value, static_cast<std::uint8_t>(total - before));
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
    default:
        return true;   // header, count and termination records carry no data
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
// and some tools write), at kHexLineBufferSize - 1 characters, or at the end
// of the input. A line that a read error cuts short is not given, as fgets
// gives none then.
constexpr std::size_t kBlockSize = 1 << 15;

struct LineSource {
    FILE* stream = nullptr;
    char block[kBlockSize];   // left uninitialised: only what fread filled is read
    std::size_t next = 0;     // the first character not yet given
    std::size_t filled = 0;   // characters in block
    bool ended = false;       // the stream has nothing more to give
    bool failed = false;      // and stopped on a read error
};

// The length of the line at start, its line end included, when its line end
// lies within window; 0 when it does not, or when a CR is the window's last
// character and the LF that may follow it is not yet known.
std::size_t ended_line_length(const char* start, std::size_t window)
{
    const void* lf = std::memchr(start, '\n', window);
    const std::size_t before_lf =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : window;
    const void* cr = std::memchr(start, '\r', before_lf);
    if (cr == nullptr)
        return lf != nullptr ? before_lf + 1 : 0;
    const std::size_t after_cr = static_cast<std::size_t>(static_cast<const char*>(cr) - start) + 1;
    if (after_cr == window)
        return 0;
    return start[after_cr] == '\n' ? after_cr + 1 : after_cr;
}

// Copies the next line into line, terminated, and gives its length, which
// counts any NUL in it; 0 when there is none.
std::size_t next_line(LineSource& source, char (&line)[kHexLineBufferSize])
{
    constexpr std::size_t kLongest = kHexLineBufferSize - 1;
    for (;;) {
        const char* start = source.block + source.next;
        const std::size_t available = source.filled - source.next;
        const std::size_t window = available < kLongest ? available : kLongest;
        std::size_t length = ended_line_length(start, window);
        if (length == 0 && (available >= kLongest || (source.ended && !source.failed)))
            length = window;
        if (length > 0) {
            std::memcpy(line, start, length);
            line[length] = '\0';
            source.next += length;
            return length;
        }
        if (source.ended)
            return 0;
        // Keep the unfinished line and fill the block behind it.
        std::memmove(source.block, start, available);
        source.next = 0;
        source.filled = available;
        const std::size_t wanted = kBlockSize - available;
        const std::size_t got = std::fread(source.block + available, 1, wanted, source.stream);
        source.filled += got;
        if (got < wanted) {
            source.ended = true;
            source.failed = std::ferror(source.stream) != 0;
        }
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

}   // namespace

long load_hex_file(FILE* stream)
{
    ++memory_image.file_count;
    LineSource source;
    source.stream = stream;
    char line[kHexLineBufferSize];
    long line_number = 0;
    HexBases bases;
    unsigned long since_record = 0;
    // A line longer than the buffer comes in pieces, and each piece counts as a line.
    for (std::size_t length; (length = next_line(source, line)) != 0;) {
        ++line_number;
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
        } else if (static_cast<signed char>(text[0]) >= 32 || !only_blanks(text, length)) {
            hex_fault = {.kind = HexFaultKind::record_start, .column = 1, .character = text[0]};
            good = false;
        } else if (since_record >= kMaxBytesWithoutRecord) {
            hex_fault = {.kind = HexFaultKind::no_records};
            good = false;
        }
        // Below space, and nothing but blanks and control characters
        // (empty lines, CR alone, a DOS end-of-file byte): counted, ignored.
        if (!good)
            return line_number;
    }
    return std::feof(stream) ? 0 : -1;
}
