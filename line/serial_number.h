#pragma once

// --serial=<address>,<counter file>: a number per device. The counter file
// holds one decimal number; under an exclusive lock on it a run takes the
// number and writes back the number plus one, before the port opens, so
// that runs in parallel never take the same one and a failed run leaves a
// gap. The number goes into the image as a 32-bit little-endian word.

#include <cstdint>

// Where the word may go, before anything is taken: 4-aligned, inside the
// flash, outside the bytes the files load, and a run that writes the
// program; without -e, below the highest loaded byte, so that the word
// never stretches the write. 0, or 1 with the line that says why.
int check_serial_address();

// Takes the number and stores it in the image: 0, or 1 with the line that
// says why the counter file cannot be used.
int take_serial_number(std::uint32_t& number);
