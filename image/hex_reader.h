#pragma once

#include <cstdint>
#include <cstdio>

// Reads digits upper-case hex characters (2, 4, 6 or 8) at cursor into value
// and adds each completed byte to sum. False on an invalid digit, with the
// cursor past it.
bool read_hex_field(const char*& cursor, int digits, std::uint8_t& sum, std::uint32_t& value);

// What was wrong with the line of a format error.
enum class HexFaultKind : std::uint8_t {
    not_hex_digit,   // character, at column
    ends_early,      // the line ends at column, before the record does
    checksum,        // found, expected
    byte_count,      // found, expected (the least, for S-records), record_type
    record_type,     // found
    record_start,    // character: neither ":" nor "S"
    s_record_type,   // character: the one after "S", which is no S-record type
    second_record,   // character, at column: another record starts after the checksum
    line_too_long,   // the line holds more characters than the line buffer takes
    no_records,      // kMaxBytesWithoutRecord read since the last record, or from the start
};

// The most characters a line holds before its line end; a longer one is a
// format error. The longest record, with 255 data bytes, has 521.
constexpr unsigned kLongestHexLine = 598;

// What a hex file may hold between records, blank and control-only lines:
// far more than any editor leaves, and a bound on a FIFO fed from /dev/zero,
// whose NUL lines would otherwise be read and ignored without end.
constexpr unsigned long kMaxBytesWithoutRecord = 16ul << 20;

struct HexFault {
    HexFaultKind kind = HexFaultKind::not_hex_digit;
    int column = 0;   // from 1
    char character = 0;
    std::uint32_t record_type = 0;   // of Intel HEX, or the digit after an S-record's "S"
    bool s_record = false;
    std::uint32_t found = 0;
    std::uint32_t expected = 0;
};

// Set by load_hex_file when it returns a line number.
extern HexFault hex_fault;

// Set by load_hex_file when it returns 0: the file held records but no
// end-of-file record (Intel HEX type 01, S7, S8 or S9), as one cut short does.
extern bool hex_end_missing;

// Loads Intel HEX records and S-records from stream into the memory image.
// 0: whole file read; negative: read error; positive: line number of the
// first format error.
long load_hex_file(FILE* stream);
