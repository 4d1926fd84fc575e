#pragma once

// The write: a mass erase, or -e's erase of the pages and sectors the files
// cover, then WRITE MEMORY in blocks (read back with settings.verify), then
// the option block, with their step lines.

#include <cstdint>

#include "chip/flash_layout.h"
#include "common/records.h"
#include "image/memory_image.h"
#include "ops/transfer.h"
#include "port/port.h"

// WRITE MEMORY in blocks of 256 bytes, or those that choice takes; data[k]
// goes to range.low + k: 0 or 3.
int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data, BlockChoice choice = {});

// Erase and program (read back with settings.verify), then the option
// block, as planned; with -e on the chip that check_chip found.
int write_planned(PortHandle port, WritePlan plan, const Chip& chip);
