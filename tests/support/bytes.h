#pragma once

// Byte strings as the tests write them: frames on the wire, blocks of
// memory, the data of hex files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// left, then right.
Bytes operator+(Bytes left, const Bytes& right);

// Two hex digits a byte, joined by spaces: "08 00 00 00 08".
std::string hex(const Bytes& bytes);

Bytes filled(std::size_t count, std::uint8_t value);

// Every byte value once, 0x00 to 0xFF.
Bytes all_byte_values();
