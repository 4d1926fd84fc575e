#pragma once

// How long a known part keeps its boot loader busy, where a document says:
// the mass erase that READOUT UNPROTECT performs after its second ACK, and
// the programming of the option bytes before an option write's ACK. Looked
// up by the product ID of GET ID; 0 stands for a figure no document gives,
// and the wait then falls back on its own bound. Sources in docs/parts.md.

#include <cstdint>

struct DeviceWaits {
    std::uint32_t mass_erase_max_ms = 0;
    std::uint32_t option_programming_ms = 0;
};

DeviceWaits device_waits(std::uint16_t product_id);
