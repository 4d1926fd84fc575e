#pragma once

// Write protection, unit by unit: which units a WRITE PROTECT code covers,
// how the option bytes show it where the profile models their layout, and
// the lists that --write-protected and the state file hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/memory.h"
#include "sim/options.h"

// The erase units (pages or sectors) of the flash.
std::size_t unit_count(const SimOptions& options);

// Where unit number unit lies in the flash: false past the end.
bool unit_span(const SimOptions& options, std::uint32_t unit, std::size_t& offset, std::size_t& size);

// The unit that holds the flash byte at offset.
std::size_t unit_at(const SimOptions& options, std::size_t offset);

// True when a unit from the one at offset to the one at offset + size - 1 is protected.
bool any_protected(const SimOptions& options, const DeviceMemory& memory, std::size_t offset, std::size_t size);

// Protects the units of one code; codes past the groups protect nothing, as
// the boot loader checks none.
void protect_group(const SimOptions& options, DeviceMemory& memory, unsigned code);

// Writes the units' protection into the option bytes in the profile's layout.
void show_write_protection(const SimOptions& options, DeviceMemory& memory);

// Takes the units' protection from the option bytes after an option write.
void take_write_protection(const SimOptions& options, DeviceMemory& memory);

// "0-3,8": numbers and ascending ranges; false when it is not such a list.
bool parse_number_list(const char* text, std::vector<std::uint32_t>& numbers);

// The protected units as such a list, or "-" when there is none.
std::string protected_unit_list(const std::vector<bool>& units);
