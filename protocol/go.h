#pragma once

// GO (0x21): the boot loader starts the device's program at an address,
// through the vector there (stack pointer at the address, reset handler at
// the address + 4), without a reset. Prints nothing; the step in ops/go.cpp
// says how it went.

#include <cstdint>

#include "common/memory_map.h"
#include "port/port.h"

constexpr std::uint8_t kCommandGo = 0x21;

// Both ends inclusive.
struct MemoryRegion {
    std::uint32_t low;
    std::uint32_t high;
};

constexpr MemoryRegion kFlashRegion = {kFlashBase, kFlashRegionHigh};
constexpr MemoryRegion kRamRegion = {0x20000000, 0x3FFFFFFF};
constexpr MemoryRegion kCoupledRamRegion = {0x10000000, 0x1000FFFF};

bool within(MemoryRegion region, std::uint32_t address);

// Where a boot loader takes GO: flash, RAM, or the core-coupled RAM of the
// F3 and F4.
bool go_address_allowed(std::uint32_t address);

enum class GoOutcome {
    started,            // both the command and the address were acknowledged
    command_refused,    // NACK to the command code, as under readout protection
    address_refused,    // NACK to the address: no flash or RAM there
    silent,             // no answer to the command or to the address
};

// GO to address: the command, then the address, each waiting for its ACK.
GoOutcome go_to(PortHandle port, std::uint32_t address);
