#pragma once

#include <cstdint>

#include "image/memory_image.h"
#include "link/port.h"
#include "link/transfer.h"

// One READ MEMORY of n bytes (1 to 256), unprinted: the command, the
// address, then the length byte and its complement; each step waits for its
// ACK, and then exactly n bytes must arrive.
BlockOutcome read_block(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n);

// READ MEMORY in blocks of 256 bytes into buffer[0 .. count - 1]: 0 or 3.
int read_memory(PortHandle port, std::uint32_t start, std::uint32_t count, std::uint8_t* buffer);

// The read operation: reads settings.read_count bytes and prints them as
// Intel HEX on standard output.
int run_read_operation();
