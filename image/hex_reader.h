#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kHexLineBufferSize = 600;

// Reads digits upper-case hex characters (2, 4, 6 or 8) at cursor into value
// and adds each completed byte to sum. False on an invalid digit, with the
// cursor past it.
bool read_hex_field(const char*& cursor, int digits, std::uint8_t& sum, std::uint32_t& value);

// Loads Intel HEX records and S-records from stream into the memory image.
// 0: whole file read; negative: read error; positive: line number of the
// first format error.
long load_hex_file(FILE* stream);
