#pragma once

// The parts table: what the tool knows of each STM32 whose boot loader
// answers on a USART, looked up by the product ID that GET ID gives. The
// sources of its figures are named in parts.cpp and in docs/parts.md.
// chip/ holds what is known of a part and arithmetic on it, testable without
// a port: nothing in it sends or prints, and its callers in ops/ print.

#include <cstddef>
#include <cstdint>

// Equal erase units, in bytes.
struct UnitRun {
    std::uint16_t count;
    std::uint32_t size;
};
constexpr std::size_t kMaxUnitRuns = 4;

// How the boot loader numbers the units of bank 2 in its erase commands.
enum class Bank2Numbering : std::uint8_t {
    single_bank,    // there is no bank 2
    undocumented,   // no document says: -e erases nothing there
    numbered,       // a document gives the number of bank 2's first unit: bank2_first_number
};

struct Part {
    std::uint16_t product_id;
    const char* name;                    // "STM32F40x/41x"
    bool layout_known;                   // false: -i names the part, -e refuses
    std::uint32_t flash_size;            // bytes: the size, or the largest the ID covers
    std::uint32_t flash_size_register;   // 0: none; else the address of the 16-bit size in KiB
    UnitRun units[kMaxUnitRuns];         // one bank's layout (the whole flash on single-bank parts)
    std::uint32_t unit_erase_max_ms[kMaxUnitRuns];   // datasheet maximum to erase one unit of each run
    std::uint32_t bank_size;                         // 0: one bank; else bank 1's size at flash_size
    Bank2Numbering bank2;
    std::uint8_t erased_value;   // 0xFF, or 0x00 on L0/L1
    std::uint32_t option_address;
    std::uint32_t option_size;
    // Where an option bit switches the flash between one and two banks, the
    // 32-bit word that holds it: units and bank_size describe the flash
    // while (word & bank_option_mask) == bank_option_value. 0: the layout
    // does not depend on an option.
    std::uint32_t bank_option_address = 0;
    std::uint32_t bank_option_mask = 0;
    std::uint32_t bank_option_value = 0;
    // The option counts at this flash size alone (DB1M on the 1 MiB
    // F42x/43x); 0: at every size.
    std::uint32_t bank_option_size = 0;
    // In the option's other mode the flash is one bank of the same units
    // (DB1M clear); false: a layout the table does not describe, where -e
    // refuses (the F7's nDBANK, the G4's DBANK).
    bool other_mode_one_bank = false;
    // Bank 1 keeps bank_size on the smaller sizes of the ID (the F1 XL);
    // otherwise each bank is half of the flash that the register gives.
    bool bank1_fixed = false;
    // Where bank 2 lies when it does not follow bank 1 (the H7's 0x08100000
    // at every size); 0: right after bank 1.
    std::uint32_t bank2_address = 0;
    // Flash sizes up to this are one bank (the H750's and H7B0's 128 KiB,
    // the F42x/43x's 512 KiB); 0: none.
    std::uint32_t one_bank_up_to = 0;
    // With Bank2Numbering::numbered, the number the boot loader takes for
    // bank 2's first unit, as the document gives it: never bank 1's count
    // carried on, which the flash controllers themselves do not follow (the
    // G0B0's bank 2 starts at page 256 after bank 1's 128).
    std::uint16_t bank2_first_number = 0;
    // Bank 2's option bytes, option_size of them, where they lie apart
    // (the F42x/43x's 0x1FFEC000); 0: none.
    std::uint32_t option2_address = 0;
};

const Part* find_part(std::uint16_t product_id);   // nullptr: not in the table

// Every entry, for the tests and the docs' list.
std::size_t part_count();
const Part& part_at(std::size_t index);
