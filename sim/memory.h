#pragma once

// The device's memory: what survives a reset and what a state file keeps.

#include <cstdint>
#include <vector>

#include "sim/options.h"

// Flash, option bytes and readout protection.
struct DeviceMemory {
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> option_bytes;
    bool read_protected = false;
};

// Erased flash (or --fill), option bytes 0xFF, protection as --protected.
DeviceMemory initial_memory(const SimOptions& options);
