#pragma once

// Numbers as the simulator's command line spells them.

#include <cstdint>

// C prefix notation: 0x.. hexadecimal, 0.. octal, else decimal; false for
// anything else, trailing text or a value above max.
bool parse_number(const char* text, std::uint32_t max, std::uint32_t& out);
