#pragma once

// READ MEMORY over a range, in blocks of 256 bytes, with its step line
// ("Reading memory ...", the progress and the outcome).

#include <cstdint>

#include "port/port.h"

// READ MEMORY in blocks of 256 bytes into buffer[0 .. count - 1]: 0 or 3.
int read_memory(PortHandle port, std::uint32_t start, std::uint32_t count, std::uint8_t* buffer);
