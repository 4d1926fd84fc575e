#pragma once

// Device profiles: the STM32 families the simulator can play, each with its
// boot loader's protocol version and command list, its product ID, its flash
// layout and banks, its flash-size register, the value its flash erases to,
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

// How long erasing one unit of a given size takes.
struct UnitErase {
    std::uint32_t size;
    Duration time;
};

// Where the option bytes show write protection, and what each bit covers.
enum class WrpLayout : std::uint8_t {
    none,       // not modelled: each WRITE PROTECT code is one unit, the option bytes stay as they are
    f1_bytes,   // F0/F1/F3: WRP0-WRP3 at offsets 8, 10, 12, 14, each with its complement after it; 0 = protected
    f4_word,    // F2/F4: nWRP in bits 11:0 of the 16-bit word at offset 8; 0 = protected
    // G0, G4, C0: start-end page areas WRP1A and WRP1B, 32-bit words at offsets
    // 0x18 and 0x20, each followed by its complement; the first page in bits
    // 6:0, the last in bits 22:16; a word whose complement does not match
    // protects nothing. Bank 2's in the option bytes of bank 2 at the same offsets.
    areas,
};

// The write protection groups: code i covers units_per_group units from
// unit i * units_per_group on; the last group may cover the rest of the flash.
struct WrpGroups {
    WrpLayout layout = WrpLayout::none;
    std::uint32_t units_per_group = 1;
    std::uint32_t group_count = 0;   // 0: one group per unit
    bool last_group_to_end = false;
    // Sectors: the group of bank 2's first sector, its bits in the option
    // bytes of bank 2 (the F42x/43x's 12); 0: the groups run on through both banks.
    std::uint32_t bank2_first_group = 0;
    // A protected unit aborts a mass or bank erase, which is acknowledged and
    // erases nothing (RM0090 §3.7.4, RM0454 §3.3.7, RM0490 §4.3); else the
    // erase passes the protected units over.
    bool mass_erase_aborted = false;
};

struct Part {
    const char* name;       // as --part takes it
    const char* device;     // the device it stands for
    std::uint8_t version;   // the USART protocol version, in GET and GET VERSION
    std::vector<std::uint8_t> commands;
    std::uint16_t product_id;
    std::vector<SectorRun> layout;
    std::uint32_t bank_size;   // 0: one bank; else bank 2 starts this far into the flash
    // A document gives the numbers by which the boot loader erases bank 2's
    // units (one numbering through both banks); without one they are refused.
    bool bank2_numbered;
    std::uint32_t flash_size_register;   // 16 bits, the flash size in KiB
    std::uint8_t erased;                 // what erased flash reads as
    std::uint32_t option_base;
    // The option bytes of bank 2, option_size of them, where they lie apart
    // (the F42x/43x's 0x1FFEC000, the G47x's 0x1FFFF800); 0: none.
    std::uint32_t option2_base = 0;
    std::uint32_t option_size;
    Duration mass_erase;                 // the whole flash, as the boot loader's mass erase does it
    Duration bank_erase;                 // one bank (0xFFFE, 0xFFFD); only with two banks
    std::vector<UnitErase> unit_erase;   // one page or sector, by its size
    Duration option_write;               // reprogramming the option bytes (also what READOUT PROTECT does)
    // From a reset until the boot loader listens for 0x7F: AN2606's minimum
    // startup for the board most have (crystal fitted), rounded up.
    std::uint32_t startup_ms;
    // Where bank 2 lies when it does not follow bank 1 (the H743xG's 1 MiB
    // keeps it at 0x08100000); 0: right after bank 1.
    std::uint32_t bank2_base = 0;
    // The first option bytes as the part leaves the factory, the rest 0xFF.
    std::vector<std::uint8_t> option_reset = {};
    WrpGroups write_protection = {};
};

// nullptr when there is no part of that name.
const Part* find_part(const char* name);

// The table --part list prints.
void print_parts(std::FILE* out);
