#pragma once

#include <cstdint>
#include <cstdio>

void write_hex_record(FILE* stream, const std::uint8_t* data, std::uint16_t offset, std::uint8_t count,
                      std::uint8_t type);

// Writes count bytes of data, the first at address start, as Intel HEX with
// extended linear address records; record_size is 1 to 255 data bytes.
void dump_hex(FILE* stream, const std::uint8_t* data, std::uint32_t count, std::uint32_t start,
              std::uint32_t record_size);
