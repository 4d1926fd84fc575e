#pragma once

// How the text of an item reads: the byte classes of its ends, and its
// numbers, in the forms of the C library's strtoul.

#include <cstdint>

// Tests against space compare the byte as a signed value, so that bytes 128
// to 255 count as lying below space.
bool at_most_space(char c);
bool below_space(char c);

char lower_case(char c);

// Whether text is one or more decimal digits and nothing else.
bool all_decimal(const char* text);

// Reads a number the way strtoul does with a 32-bit unsigned long (base 10, or
// 0 for the 0x / 0 prefixes); cursor ends after the last digit taken, or stays
// where it was when there were no digits. fits turns false when the digits
// name a number above 0xFFFFFFFF, which gives 0xFFFFFFFF.
std::uint32_t read_number(const char*& cursor, int base, bool& fits);

// Where a number too large is taken as 0xFFFFFFFF, as -c, -w and the GO
// address always have been.
std::uint32_t read_number(const char*& cursor, int base);

// A decimal number into value, or too_large when it does not fit 32 bits:
// taken as 0xFFFFFFFF, it would name another port or speed than was given.
const char* read_decimal_fitting(const char*& cursor, std::uint32_t& value, const char* too_large);

// A speed in bit/s into baud; nullptr, or why it is no speed.
const char* read_speed(const char*& cursor, std::uint32_t& baud);
