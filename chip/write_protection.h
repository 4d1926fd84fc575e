#pragma once

// Where each part keeps its write protection and what each bit covers, as
// its reference manual gives it, looked up by product ID: the codes that
// WRITE PROTECT (0x63) takes, the bits READ MEMORY finds, and the pages or
// sectors each covers. The sources are named in write_protection.cpp and in
// docs/parts.md. Sends nothing and prints nothing.

#include <cstddef>
#include <cstdint>

enum class WrpScheme : std::uint8_t {
    // WRP0-WRP3 from address on, each byte followed by its complement; a
    // bit of 0 protects its group (F1, F3).
    bytes_active_low,
    // nWRP in bits 11:0 of the 16-bit word at address; a bit of 0
    // protects its sector (F2, F4).
    word_active_low,
    // One or two start-end page areas in the option bytes (L4, G0, G4,
    // WB, WL, C0): no bit per group, and no document gives how the boot
    // loader takes WRITE PROTECT's codes there.
    areas,
};

// No bit in the word marks the bits' meaning.
constexpr std::uint8_t kNoModeBit = 0xFF;

struct WriteProtection {
    std::uint16_t product_id;
    WrpScheme scheme;
    std::uint32_t address;           // the first byte of the bits; 0 for areas
    std::uint8_t group_count;        // the codes are 0 to group_count - 1, bit i for code i
    std::uint16_t units_per_group;   // pages or sectors a bit covers, from the flash base
    bool last_group_to_end;          // the last bit covers every unit from its first on
    // SPRMOD: bit 15 of the word; set, the bits select proprietary-code
    // protection, where a 1 protects and unprotecting may be impossible.
    std::uint8_t mode_bit;
};

// nullptr: no document at hand gives the part's write protection.
const WriteProtection* find_write_protection(std::uint16_t product_id);

// True where the bits lie one per group: -i reads them, -e checks them and
// --write-protect checks its codes against group_count.
bool has_protection_bits(const WriteProtection& protection);

// How many bytes READ MEMORY reads from address for the bits.
std::uint32_t protection_bits_size(const WriteProtection& protection);

// What the bits read at address say.
struct ProtectionState {
    bool proprietary_mode = false;   // SPRMOD set: the groups are proprietary-code protected
    std::uint32_t groups = 0;        // bit i: group i is protected
};

ProtectionState decode_protection(const WriteProtection& protection, const std::uint8_t* bits);

// The group (code) that covers unit index unit, counted from the flash base;
// group_count when no group does.
unsigned group_of_unit(const WriteProtection& protection, std::uint32_t unit);

// The units of group code among unit_total: first and count (0 when none).
void group_units(const WriteProtection& protection, unsigned code, std::uint32_t unit_total, std::uint32_t& first,
                 std::uint32_t& count);

// Every entry, for the tests and the docs' list.
std::size_t write_protection_count();
const WriteProtection& write_protection_at(std::size_t index);
