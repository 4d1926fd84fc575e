#pragma once

// The user option fields of each part, by the names its reference manual
// gives them, looked up by product ID: where each lies in the option area
// READ MEMORY finds at Part::option_address, how wide it is, whether its
// complement lies beside it, and what a change of it would risk. Where one
// product ID covers parts of different layouts, only the fields they share
// are listed. The sources are named in option_fields.cpp and docs/parts.md.
// Sends nothing and prints nothing.

#include <cstddef>
#include <cstdint>

// What a change of the field could do beyond its own purpose; --option
// refuses all but plain and boot (which is checked against the part's boot
// pattern).
enum class FieldGuard : std::uint8_t {
    plain,
    read_protection,    // RDP: -l and -u change it
    write_protection,   // WRP and nWRP: the write-protection operations change them
    security,           // proprietary code, secure area, boot lock
    boot,               // selects what a reset starts
    reset_pin,          // NRST_MODE: a value may turn the reset pin into a GPIO
    brown_out,          // a threshold above the supply holds the part in reset
    bank_layout,        // the flash's bank organisation
};

struct OptionField {
    const char* name;      // as the reference manual spells it
    std::uint8_t offset;   // the byte in the option area where its 32-bit word starts
    std::uint8_t bit;      // its lowest bit in that little-endian word
    std::uint8_t width;    // in bits
    FieldGuard guard;
    bool listed;   // -i shows it on its "Option fields:" line
};

// Where the complement of a value lies.
enum class ComplementLayout : std::uint8_t {
    none,        // the manual gives no complement (F2/F4)
    next_byte,   // each byte at an even offset is followed by its complement (F0/F1/F3)
    next_word,   // each 32-bit word is followed by its complement (G0/C0)
};

// What the part's boot pattern (AN2606) makes of the fields.
enum class BootPattern : std::uint8_t {
    pins,           // BOOT0 and BOOT1 are pins: no listed field selects the boot
    nboot1,         // nBOOT1 with the BOOT0 pin: nBOOT1 = 0 starts the SRAM (F0)
    nboot_sel,      // nBOOT_SEL, nBOOT0 and nBOOT1 (G0, C0)
    undocumented,   // fields select the boot, but no document at hand gives the pattern (G4)
};

struct OptionLayout {
    std::uint16_t product_id;
    const OptionField* fields;
    std::uint8_t field_count;
    ComplementLayout complements;
    // A document at hand says that the hardware writes the complements, or
    // the layout has none: --option may write. Otherwise it refuses.
    bool complements_known;
    BootPattern boot;
    std::uint8_t rdp_level0;   // RDP's value at level 0: 0xAA, 0xA5 on the F1
    bool rdp_level2;           // 0xCC is level 2
    // Why --option refuses any change on this part; nullptr: it does not.
    const char* no_change_reason;
};

// nullptr: no document at hand gives the part's option fields.
const OptionLayout* find_option_layout(std::uint16_t product_id);

// The field of that name, matched without regard to case; nullptr if none.
const OptionField* find_option_field(const OptionLayout& layout, const char* name);

// The bytes from the start of the option area that hold every field of the
// layout, complements included.
std::uint32_t option_span(const OptionLayout& layout);

// The field's value in area (at least option_span bytes).
std::uint32_t option_field_value(const OptionField& field, const std::uint8_t* area);

// Sets the field to value (which fits its width) in area, and its complement
// where the layout keeps one.
void set_option_field(const OptionLayout& layout, const OptionField& field, std::uint8_t* area,
                      std::uint32_t value);

// Whether the complement of the field's bits reads as their inverse; true
// where the layout has none.
bool option_complement_matches(const OptionLayout& layout, const OptionField& field,
                               const std::uint8_t* area);

// Readout protection as the RDP field of area gives it: 0, 1 or 2.
unsigned rdp_level(const OptionLayout& layout, const std::uint8_t* area);

// How the fields of area choose what a reset starts.
enum class BootChoice : std::uint8_t {
    by_pin,               // BOOT0 pin high starts the boot loader
    pin_to_sram,          // BOOT0 pin high starts the SRAM (nBOOT1 = 0)
    pin_ignored_loader,   // the pin is ignored and every reset starts the boot loader
    pin_ignored_flash,    // the pin is ignored: the boot loader starts only while the flash is empty
};

BootChoice boot_choice(const OptionLayout& layout, const std::uint8_t* area);

// Whether boot_choice takes the field into account; a boot field it does
// not is one whose effect no document at hand gives.
bool boot_pattern_covers(const OptionLayout& layout, const OptionField& field);

// Every entry, for the tests and the docs' list.
std::size_t option_layout_count();
const OptionLayout& option_layout_at(std::size_t index);
