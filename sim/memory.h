#pragma once

// The device's memory: what survives a reset and what a state file keeps,
// and the factory-set flash-size register beside it.

#include <array>
#include <cstdint>
#include <vector>

#include "sim/options.h"

// Flash, option bytes and readout protection.
struct DeviceMemory {
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> option_bytes;
    bool read_protected = false;
    std::vector<bool> write_protected;   // one a unit (page or sector); ignored erases and writes there
    // The flash size in KiB, least significant byte first, as READ MEMORY
    // finds it at options.flash_size_register; never written.
    std::array<std::uint8_t, 2> flash_size_register{};
};

// Flash as --fill (the erased value by default), option bytes 0xFF,
// protection as --protected and --write-protected.
DeviceMemory initial_memory(const SimOptions& options);

// Adds --write-protected's codes, and shows the protection in the option bytes.
void apply_start_write_protection(const SimOptions& options, DeviceMemory& memory);
