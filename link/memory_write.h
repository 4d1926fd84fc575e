#pragma once

#include <cstdint>

#include "common/records.h"
#include "image/memory_image.h"
#include "link/port.h"

// The bytes write_memory sends for a range: up to the end of the word that
// holds its high end.
std::uint32_t sent_count(AddressRange range);

// WRITE MEMORY in blocks of 256 bytes; data[k] goes to range.low + k: 0 or 3.
int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data);

// The write operation: erase and program (read back with settings.verify),
// then the option block, as planned.
int run_write_operation(WritePlan plan);
