#pragma once

// Device profiles: the STM32 families the simulator can play, each with its
// boot loader's version and command list, its product ID, its flash layout,
// its option bytes and how long its erases and protection changes take.
// The sources are listed in sim/README.md.

#include <cstdint>
#include <cstdio>
#include <vector>

// A run of equal erase units (pages or sectors), from the flash base on.
struct SectorRun {
    std::uint32_t count;
    std::uint32_t size;
};

// Typical and maximum of one duration, in milliseconds.
struct Duration {
    std::uint32_t typical_ms;
    std::uint32_t max_ms;
};

struct Part {
    const char* name;       // as --part takes it
    const char* device;     // the device it stands for
    std::uint8_t version;   // boot loader version byte
    std::vector<std::uint8_t> commands;
    std::uint16_t product_id;
    std::vector<SectorRun> layout;
    std::uint32_t bank_size;   // 0: one bank
    std::uint32_t option_base;
    std::uint32_t option_size;
    Duration mass_erase;     // the whole flash, as the boot loader's mass erase does it
    Duration page_erase;     // one page, or the largest sector
    Duration option_write;   // reprogramming the option bytes (also what READOUT PROTECT does)
};

// nullptr when there is no part of that name.
const Part* find_part(const char* name);

// The table --part list prints.
void print_parts(std::FILE* out);
