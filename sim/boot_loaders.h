#pragma once

// What the boot loader's own version changes on the simulated device: the
// ID byte it keeps near the end of system memory, the unique device ID, the
// RAM it leaves to the host, and the known limitations ST lists for that
// version that a host can meet over the USART. Keyed by product ID and boot
// loader ID; the sources are in sim/README.md, "Boot loader versions".

#include <cstdint>

// Limitations of one boot loader version, each played as the part does.
struct LoaderQuirks {
    // READ MEMORY and WRITE MEMORY under readout protection: two NACKs
    // instead of one.
    bool double_nack = false;
    // An address READ MEMORY or WRITE MEMORY refuses gets no NACK: the next
    // two bytes (N - 1 and its complement) are taken for a command.
    bool silent_bad_address = false;
    // A page erase is acknowledged before the flash is done, and of several
    // pages only the first is erased; a flash command before it is done is
    // refused.
    bool erase_not_waited = false;
    // READOUT UNPROTECT erases the flash, but the protection stays in force
    // until a power cycle (a restart of the simulator).
    bool unprotect_needs_power_cycle = false;
    // A write to the option bytes stores them but neither loads them nor
    // resets the device: they take effect at the next power-on.
    bool option_launch_missing = false;
};

struct LoaderProfile {
    std::uint16_t product_id;
    std::uint8_t loader_id;        // 0: the part keeps none
    std::uint32_t id_address;      // where the ID byte lies; 0: none
    std::uint32_t uid_address;     // the 96-bit unique ID; 0: none
    bool uid_split;                // the L0/L1 layout: words at +0x00, +0x04 and +0x14
    std::uint32_t ram_reserved;    // RAM from 0x20000000 the boot loader keeps for itself
    std::uint32_t ram_size;        // SRAM from 0x20000000
    LoaderQuirks quirks;
};

// The profile of that boot loader version on that part; with loader_id 0,
// the part's usual one. nullptr when the table has none.
const LoaderProfile* find_loader(std::uint16_t product_id, std::uint8_t loader_id);
