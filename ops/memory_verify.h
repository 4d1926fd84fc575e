#pragma once

// The read-back after a write, with its step line ("Verifying memory ...").

#include <cstdint>

#include "image/memory_image.h"
#include "ops/transfer.h"
#include "port/port.h"

// Reads back what write_memory sent for range (the range up to the end of the
// word that holds its high end, in the blocks that choice takes) and
// compares it with data: 0 or 3.
int verify_memory(PortHandle port, AddressRange range, const std::uint8_t* data, BlockChoice choice = {});
