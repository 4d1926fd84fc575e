#pragma once

#include <cstdint>

#include "common/records.h"
#include "image/memory_image.h"
#include "link/port.h"

// WRITE MEMORY in blocks of 256 bytes; data[k] goes to range.low + k: 0 or 3.
// With includes, only the blocks it takes (by address) are sent.
int write_memory(PortHandle port, AddressRange range, const std::uint8_t* data,
                 bool (*includes)(std::uint32_t address) = nullptr);

// The write operation: erase and program (read back with settings.verify),
// then the option block, as planned.
int run_write_operation(WritePlan plan);
