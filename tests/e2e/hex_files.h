#pragma once

// Hex file text for the end-to-end cases: the files the tool is given, and
// the Intel HEX it is expected to print.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Intel HEX in the form the tool dumps memory: an extended linear address
// record before the first data record and before each one that starts in
// another 64 KiB page, data records of 32 bytes from start on, then the
// end-of-file record.
std::string intel_hex(std::uint32_t start, const Bytes& bytes);

// Motorola S3 records of 32 data bytes each, then an S7 termination record.
std::string s3_records(std::uint32_t start, const Bytes& bytes);

// count bytes that differ from block to block, so that a block written to
// or read from the wrong address shows.
Bytes pattern(std::size_t count, unsigned seed);

// Every byte value once, 0x00 to 0xFF.
Bytes all_byte_values();

Bytes filled(std::size_t count, std::uint8_t value);

Bytes concat(Bytes first, const Bytes& second);
