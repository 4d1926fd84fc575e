#pragma once

// The device's memory: what survives a reset and what a state file keeps,
// the factory-set flash-size register, ID byte and unique ID beside it, and
// the RAM.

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
    // The four bytes of system memory that end at the boot loader's ID byte
    // (options.loader_id_address); 0xFF but for the ID. The unique ID may
    // lie a few bytes after it.
    std::array<std::uint8_t, 4> loader_id_block{};
    // The unique ID at options.uid_address: 12 bytes, or 24 with uid_split,
    // whose words 2 to 4 are no part of it.
    std::vector<std::uint8_t> uid;
    // What READ and WRITE MEMORY reach in RAM, from 0x20000000; lost at power off.
    std::vector<std::uint8_t> ram;
    // Set after a READOUT UNPROTECT that the boot loader leaves without
    // reloading the option bytes: the protection stays in force although
    // the option bytes no longer hold it, until a power cycle (a restart).
    bool protection_latched = false;
};

// The option bytes kept: bank 1's, and bank 2's after them where the part has them.
std::size_t option_bytes_size(const SimOptions& options);

// Readout protection as the device applies it now.
bool protection_in_force(const DeviceMemory& memory);

// Flash as --fill (the erased value by default), option bytes 0xFF,
// protection as --protected and --write-protected.
DeviceMemory initial_memory(const SimOptions& options);

// Adds --write-protected's codes, and shows the protection in the option bytes.
void apply_start_write_protection(const SimOptions& options, DeviceMemory& memory);
