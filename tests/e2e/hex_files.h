#pragma once

// Hex file text for the end-to-end cases: the files the tool is given, and
// the Intel HEX it is expected to print.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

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
