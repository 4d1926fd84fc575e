#pragma once

// A part's write protection as its reference manual gives it, looked up by
// product ID: which option bytes READ MEMORY must read, and what the bytes
// read say, unit by unit (pages or sectors, counted from the flash base over
// both banks). Also the codes that WRITE PROTECT (0x63) takes. The sources
// are named in write_protection.cpp and in docs/parts.md. Sends nothing and
// prints nothing.
//
// Use, for a connected Chip:
//   1. protection_reads(chip, reads): false when no document at hand gives
//      the part's protection (state not_known); else the spans to read.
//   2. Read each span with READ MEMORY, its bytes after the previous span's.
//      Any span that is not read: the state is not_read (mark_not_read).
//   3. decode_protection(chip, bytes, state): the state is read, or mismatch.
//   4. The queries below, by address; they hold for both read and mismatch
//      (a mismatched pair protects nothing: see ProtectionStatus).

#include <cstddef>
#include <cstdint>

#include "chip/flash_layout.h"

enum class WrpScheme : std::uint8_t {
    // Bits from option bytes, one bit a group of units: F0, F1, F3 (WRPn
    // bytes with complements), F2, F4, F7, F413 (nWRP), L0, L1 (WRPROT).
    bits,
    // One or two start-end page areas a bank (G0, G4, L4, WB, WL, C0): no
    // bit a group, and no document gives how the boot loader takes WRITE
    // PROTECT's codes there.
    areas,
};

// How one field of protection bits lies in the option bytes.
enum class WrpField : std::uint8_t {
    byte_pair,           // one byte and its complement after it: 8 bits (F0, F1, F3)
    half_word,           // a 16-bit little-endian value, no complement (F2, F4)
    half_word_and_complement,   // a 32-bit word: the value in 15:0, its complement in 31:16 (L0, F7)
    word,                // a 32-bit little-endian value, no complement (L1)
};

// A start-end area: a 32-bit word at address holding the first page in
// start_shift..+bits and the last in end_shift..+bits, its complement in
// the next word (the upper half of the option double word); the area
// protects first..last of its bank's pages, and nothing when first > last.
// A word whose complement does not match protects nothing (RM0454 §3.4.2,
// RM0440 §3.4.2, RM0490 §4.4.2: "the default value 'No protection'").
struct WrpArea {
    std::uint32_t address;
    std::uint8_t start_shift;
    std::uint8_t end_shift;
    std::uint8_t bits;
    bool bank2;   // counts pages from bank 2's start
};

constexpr std::size_t kMaxWrpFields = 6;
constexpr std::size_t kMaxWrpAreas = 4;

struct WrpBits {
    std::uint32_t address;
    WrpField field;
    std::uint8_t count;         // bits taken from the field, from bit 0
    std::uint8_t first_group;   // the group of the field's bit 0
};

// No bit in the first field marks the bits' meaning.
constexpr std::uint8_t kNoModeBit = 0xFF;

// What a protected unit does to a mass erase, as the part's manual says.
enum class MassEraseRule : std::uint8_t {
    not_documented,   // no document at hand says
    aborted,          // any protected unit aborts it (RM0090 §3.7.4, RM0454 §3.3.7)
    skips_protected,  // it erases the unprotected units and keeps the protected ones
};

struct WriteProtection {
    std::uint16_t product_id;
    WrpScheme scheme;
    // bits: group g covers the units in the bytes [g * group_bytes, (g + 1) *
    // group_bytes) from the bank's start; group_bytes 0: one group a unit
    // (sectors), bank 2's from bank2_first_group on.
    std::uint8_t group_count;        // bit i of the fields protects group i
    std::uint8_t code_count;         // WRITE PROTECT takes codes 0 to code_count - 1, code i for group i
    std::uint32_t group_bytes;
    bool last_group_to_end;          // the last group covers every unit from its first on
    bool active_high;                // a 1 protects (L0, L1); else a 0 does
    // SPRMOD: set, the bits select proprietary-code protection, where a 1
    // protects and unprotecting may be impossible (RM0090 §3.7.5).
    std::uint8_t mode_bit;
    std::uint8_t bank2_first_group;  // sectors: the group of bank 2's first sector
    // A byte and a complement both 0xFF are the erased state, which is not
    // compared and loads as 0xFF (RM0365 §5.1, RM0364 §4.1 for the F3;
    // RM0091 §4 for the F0);
    // false: no document at hand says so, and such a pair is a mismatch.
    bool erased_pair_loads;
    WrpBits fields[kMaxWrpFields];
    std::uint8_t field_count;
    WrpArea areas[kMaxWrpAreas];
    std::uint8_t area_count;
    // Where two documents give the areas' fields different widths (the
    // G491: RM0440 8 bits, its CMSIS header 7), the other width; 0: none.
    // Only a state both widths agree on is known.
    std::uint8_t other_bits;
    MassEraseRule mass_erase;
};

// nullptr: no document at hand gives the part's write protection.
const WriteProtection* find_write_protection(std::uint16_t product_id);

// True where WRITE PROTECT's codes are known: one bit a group.
bool has_protection_bits(const WriteProtection& protection);

// What READ MEMORY reads: up to kMaxProtectionSpans spans, read in order.
constexpr std::size_t kMaxProtectionSpans = 3;
constexpr std::uint32_t kMaxProtectionBytes = 64;   // all spans together
struct ProtectionSpan {
    std::uint32_t address;
    std::uint32_t size;   // 1 to 256
};
struct ProtectionReads {
    ProtectionSpan spans[kMaxProtectionSpans];
    std::size_t count = 0;
    std::uint32_t total = 0;   // bytes in all spans
};

enum class ProtectionStatus : std::uint8_t {
    // No document at hand gives the part's protection, the product ID is not
    // in the parts table, or its layout is not described as the chip was
    // found: "not known for this part". Nothing can be said of any unit.
    not_known,
    // READ MEMORY did not give the bytes: "not read". Nothing can be said.
    not_read,
    // An option byte and its complement do not match. The pairs that match
    // are decoded; a pair that does not claims no protection (PM0075 on the
    // F1: the option byte loads as 0xFF; RM0454 §3.4.2 on the G0).
    mismatch,
    // The bytes were read and decoded.
    read,
};

// The most units a state covers: the L1's 2048 pages of 256 bytes in 512 KiB.
constexpr std::uint32_t kMaxProtectionUnits = 2048;
constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

// Why a state is not_known.
enum class UnknownReason : std::uint8_t {
    no_document,       // no document at hand gives the part's protection, or the ID is not in the parts table
    layout_open,       // the dual-bank option, which places the units, was not read
    layout_undescribed,   // the flash is in a layout the parts table does not describe
    widths_differ,     // the documents' field widths read the areas differently
};

struct ProtectionState {
    ProtectionStatus status = ProtectionStatus::not_known;
    UnknownReason unknown = UnknownReason::no_document;   // for not_known
    const WriteProtection* table = nullptr;   // set unless not_known
    bool proprietary_mode = false;            // SPRMOD set: the groups are proprietary-code protected
    std::uint32_t unit_count = 0;             // the part's units, from the flash base
    std::uint8_t units[kMaxProtectionUnits / 8] = {};   // bit u: unit u is protected
    std::uint32_t groups[4] = {};             // bits scheme: bit g of the 128, group g protected
    std::uint32_t mismatched_at = 0;          // mismatch: the first byte whose complement does not match
};

// False (state not_known) where nothing can be read; else the spans.
bool protection_reads(const Chip& chip, ProtectionReads& reads);

// bytes: reads.total bytes, the spans one after another.
void decode_protection(const Chip& chip, const std::uint8_t* bytes, ProtectionState& state);

// The state for a part whose bytes could not be read (table set where known).
void mark_not_read(const Chip& chip, ProtectionState& state);

// True when status is read or mismatch: the queries below say something.
bool protection_known(const ProtectionState& state);

// The units of the chip's flash, counted from the flash base over both
// banks, as the protection names them: pages, or sectors one by one (a
// 512 KiB F40x has sectors 0-7). 0 where the layout is not described.
std::uint32_t unit_total(const Chip& chip);

// The index of the unit that holds address (kNoGroup outside the flash),
// and the unit's span.
std::uint32_t unit_index(const Chip& chip, std::uint32_t address);
bool unit_span(const Chip& chip, std::uint32_t index, std::uint32_t& address, std::uint32_t& size);

// The number the reference manual gives unit index: the page or sector
// number (the F42x/43x's bank 2 sectors are 12 on, whatever bank 1 holds).
std::uint32_t unit_name(const Chip& chip, const ProtectionState& state, std::uint32_t index);

// Whether the units are named sectors (else pages).
bool units_are_sectors(const Chip& chip);

// Whether the unit that holds address is protected; false unless
// protection_known.
bool protected_at(const ProtectionState& state, const Chip& chip, std::uint32_t address);
bool unit_protected(const ProtectionState& state, std::uint32_t index);

// Whether any unit is protected.
bool any_unit_protected(const ProtectionState& state);

// True where a protected unit stops a mass erase, as the part's manual says
// (MassEraseRule::aborted), and one is protected.
bool mass_erase_stopped(const ProtectionState& state);

// The protection group of the unit at address: units of one group are
// protected or not together, so that one sample a group tells the others.
// kNoGroup unless protection_known, or outside the flash: then each unit is
// its own.
std::uint32_t protection_group(const ProtectionState& state, const Chip& chip, std::uint32_t address);

// The group (code) that covers unit index unit, counted from the flash base;
// group_count when no group does.
unsigned group_of_unit(const WriteProtection& protection, const Chip& chip, std::uint32_t unit);

// Every entry, for the tests and the docs' list.
std::size_t write_protection_count();
const WriteProtection& write_protection_at(std::size_t index);
