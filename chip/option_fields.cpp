#include "chip/option_fields.h"

#include <iterator>

// Sources, each field's register, bit and reset value in docs/parts.md
// ("Option fields"):
// - F0: RM0091 Rev 10 §4.1 and RM0360 Rev 5 §4.1 (the F030/F070 that share
//   the product IDs): the fields both give. BOOT_SEL and nBOOT0 are the
//   F04x's and F09x's alone.
// - F1: the CMSIS headers stm32f1xx (OB_TypeDef: RDP, USER, Data0, Data1,
//   WRP0-WRP3, each half-word a byte and its complement; FLASH_OBR's USER
//   bits IWDG_SW, nRST_STOP, nRST_STDBY, BFB2 on the XL; RDP_KEY 0xA5);
//   RM0008 Rev 21 Tables 4-8 for the area 0x1FFFF800-0x1FFFF80F.
// - F3: RM0313, RM0364, RM0365 and RM0366 §4 (the copies in the index);
//   the CMSIS headers stm32f3xx for every F3 of each product ID, the F303
//   of RM0316 too (FLASH_OBR_IWDG_SW_Pos 8 to FLASH_OBR_SRAM_PE_Pos 14, the
//   USER byte from bit 8; SDADC12_VDD_MONITOR at 15 on the F37x).
// - F4: RM0090 Rev 21 §3.7.1 Tables 15-17.
// - G0: RM0454 Rev 5 §3.4.1 Table 12; the fields that the G0x1 of RM0444
//   shares at the same bits, by the CMSIS headers stm32g0xx (FLASH_OPTR_*).
//   The complements: RM0454 §3.4.2, "The complementary values are
//   automatically computed and written into the complemented option bytes".
// - C0: RM0490 Rev 5 §4.4.1 Table 18, §4.7.6 (FLASH_OPTR); §4.4.2 for the
//   complements, in the same words as RM0454.
// - G47x/48x: RM0440 Rev 9 §3.4.1 (category 3 devices), Table 11 and the
//   user word ("ST production value: 0xFFEF F8AA"); §3.4.2 for why nothing
//   is changed there.

namespace {

constexpr FieldGuard kPlain = FieldGuard::plain;

// Data0 and Data1 at 0x1FFFF804 and 0x1FFFF806, WRP0-WRP3 from 0x1FFFF808,
// each byte followed by its complement, on the F0, F1 and F3 alike.
// clang-format off
#define F0_F1_DATA_AND_WRP                                                                                   \
    {"Data0", 4, 0, 8, kPlain, true}, {"Data1", 4, 16, 8, kPlain, true},                                     \
    {"WRP0", 8, 0, 8, FieldGuard::write_protection, false},                                                  \
    {"WRP1", 8, 16, 8, FieldGuard::write_protection, false},                                                 \
    {"WRP2", 12, 0, 8, FieldGuard::write_protection, false},                                                 \
    {"WRP3", 12, 16, 8, FieldGuard::write_protection, false}

// RDP and the USER bits the F0 and F3 share, from RM0091, RM0360 and the F3's
// manuals alike.
#define F0_F3_USER_FIELDS                                                                                  \
    {"RDP", 0, 0, 8, FieldGuard::read_protection, true}, {"WDG_SW", 0, 16, 1, kPlain, true},               \
    {"nRST_STOP", 0, 17, 1, kPlain, true}, {"nRST_STDBY", 0, 18, 1, kPlain, true},                         \
    {"nBOOT1", 0, 20, 1, FieldGuard::boot, true}, {"VDDA_MONITOR", 0, 21, 1, kPlain, true}
// clang-format on

// The F0's and F1's first byte pairs: RDP and its complement, USER and its
// complement.
constexpr OptionField kF0Fields[] = {
    F0_F3_USER_FIELDS,
    {"RAM_PARITY_CHECK", 0, 22, 1, kPlain, true},
    F0_F1_DATA_AND_WRP,
};

// The F3's, at the F0's places with SRAM_PE for RAM_PARITY_CHECK (RM0313,
// RM0364, RM0365, RM0366 §4; the CMSIS headers stm32f3xx, FLASH_OBR's USER
// bits from bit 8); the F37x adds SDADC12_VDD_MONITOR, the last, which the
// other F3 layouts do not count.
constexpr OptionField kF3Fields[] = {
    F0_F3_USER_FIELDS,
    {"SRAM_PE", 0, 22, 1, kPlain, true},
    F0_F1_DATA_AND_WRP,
    {"SDADC12_VDD_MONITOR", 0, 23, 1, kPlain, true},
};

// The F1's fields; the XL density adds BFB2, the last, which boots bank 2
// (RM0008 §3.3.3's dual bank boot): the other densities' layouts count one
// field less.
constexpr OptionField kF1Fields[] = {
    {"RDP", 0, 0, 8, FieldGuard::read_protection, true},
    {"IWDG_SW", 0, 16, 1, kPlain, true},
    {"nRST_STOP", 0, 17, 1, kPlain, true},
    {"nRST_STDBY", 0, 18, 1, kPlain, true},
    F0_F1_DATA_AND_WRP,
    {"BFB2", 0, 19, 1, FieldGuard::boot, true},
};

// RM0090 Tables 16 and 17, in their order; the F42x/43x add the last three
// fields, the F40x/41x's layout counts three fewer.
constexpr OptionField kF4Fields[] = {
    {"RDP", 0, 8, 8, FieldGuard::read_protection, true},
    {"nRST_STDBY", 0, 7, 1, kPlain, true},
    {"nRST_STOP", 0, 6, 1, kPlain, true},
    {"WDG_SW", 0, 5, 1, kPlain, true},
    {"BOR_LEV", 0, 2, 2, FieldGuard::brown_out, true},
    {"nWRP", 8, 0, 12, FieldGuard::write_protection, false},
    {"BFB2", 0, 4, 1, FieldGuard::boot, true},
    {"SPRMOD", 8, 15, 1, FieldGuard::security, false},
    {"DB1M", 8, 14, 1, FieldGuard::bank_layout, true},
};

// The user word at 0x1FFF7800 from bit 0 up, as the G0x0 (RM0454) and the
// G0x1 (RM0444) of one product ID both have it, then the write protection
// areas.
// clang-format off
#define G0_USER_FIELDS                                                                                       \
    {"RDP", 0, 0, 8, FieldGuard::read_protection, true}, {"nRST_STOP", 0, 13, 1, kPlain, true},              \
    {"nRST_STDBY", 0, 14, 1, kPlain, true}, {"IWDG_SW", 0, 16, 1, kPlain, true},                             \
    {"IWDG_STOP", 0, 17, 1, kPlain, true}, {"IWDG_STDBY", 0, 18, 1, kPlain, true},                           \
    {"WWDG_SW", 0, 19, 1, kPlain, true}
#define G0_BOOT_FIELDS                                                                                       \
    {"RAM_PARITY_CHECK", 0, 22, 1, kPlain, true}, {"nBOOT_SEL", 0, 24, 1, FieldGuard::boot, true},           \
    {"nBOOT1", 0, 25, 1, FieldGuard::boot, true}, {"nBOOT0", 0, 26, 1, FieldGuard::boot, true},              \
    {"WRP1A_STRT", 0x18, 0, 7, FieldGuard::write_protection, false},                                         \
    {"WRP1A_END", 0x18, 16, 7, FieldGuard::write_protection, false},                                         \
    {"WRP1B_STRT", 0x20, 0, 7, FieldGuard::write_protection, false},                                         \
    {"WRP1B_END", 0x20, 16, 7, FieldGuard::write_protection, false}
// clang-format on

constexpr OptionField kG0Fields[] = {G0_USER_FIELDS, G0_BOOT_FIELDS};

// The G0B0/G0B1/G0C1 add the bank bits and bank 2's areas.
constexpr OptionField kG0DualBankFields[] = {
    G0_USER_FIELDS,
    {"nSWAP_BANK", 0, 20, 1, kPlain, true},
    {"DUAL_BANK", 0, 21, 1, FieldGuard::bank_layout, true},
    G0_BOOT_FIELDS,
    {"WRP2A_STRT", 0x48, 0, 7, FieldGuard::write_protection, false},
    {"WRP2A_END", 0x48, 16, 7, FieldGuard::write_protection, false},
    {"WRP2B_STRT", 0x50, 0, 7, FieldGuard::write_protection, false},
    {"WRP2B_END", 0x50, 16, 7, FieldGuard::write_protection, false},
};

#undef F0_F1_DATA_AND_WRP
#undef F0_F3_USER_FIELDS
#undef G0_USER_FIELDS
#undef G0_BOOT_FIELDS

// RM0490 §4.7.6 from bit 0 up (FDCAN_BL_CK is the C092's alone), then the
// protection words of Table 18.
constexpr OptionField kC0Fields[] = {
    {"RDP", 0, 0, 8, FieldGuard::read_protection, true},
    {"BOR_EN", 0, 8, 1, FieldGuard::brown_out, true},
    {"BORR_LEV", 0, 9, 2, FieldGuard::brown_out, true},
    {"BORF_LEV", 0, 11, 2, FieldGuard::brown_out, true},
    {"NRST_STOP", 0, 13, 1, kPlain, true},
    {"NRST_STDBY", 0, 14, 1, kPlain, true},
    {"NRST_SHDW", 0, 15, 1, kPlain, true},
    {"IWDG_SW", 0, 16, 1, kPlain, true},
    {"IWDG_STOP", 0, 17, 1, kPlain, true},
    {"IWDG_STDBY", 0, 18, 1, kPlain, true},
    {"WWDG_SW", 0, 19, 1, kPlain, true},
    {"HSE_NOT_REMAPPED", 0, 21, 1, kPlain, true},
    {"RAM_PARITY_CHECK", 0, 22, 1, kPlain, true},
    {"SECURE_MUXING_EN", 0, 23, 1, kPlain, true},
    {"NBOOT_SEL", 0, 24, 1, FieldGuard::boot, true},
    {"NBOOT1", 0, 25, 1, FieldGuard::boot, true},
    {"NBOOT0", 0, 26, 1, FieldGuard::boot, true},
    {"NRST_MODE", 0, 27, 2, FieldGuard::reset_pin, true},
    {"IRHEN", 0, 29, 1, kPlain, true},
    {"PCROP1A_STRT", 0x08, 0, 9, FieldGuard::security, false},
    {"PCROP1A_END", 0x10, 0, 9, FieldGuard::security, false},
    {"PCROP_RDP", 0x10, 31, 1, FieldGuard::security, false},
    {"WRP1A_STRT", 0x18, 0, 7, FieldGuard::write_protection, false},
    {"WRP1A_END", 0x18, 16, 7, FieldGuard::write_protection, false},
    {"WRP1B_STRT", 0x20, 0, 7, FieldGuard::write_protection, false},
    {"WRP1B_END", 0x20, 16, 7, FieldGuard::write_protection, false},
    {"PCROP1B_STRT", 0x28, 0, 9, FieldGuard::security, false},
    {"PCROP1B_END", 0x30, 0, 9, FieldGuard::security, false},
    {"SEC_SIZE", 0x70, 0, 7, FieldGuard::security, false},
    {"BOOT_LOCK", 0x70, 16, 1, FieldGuard::security, false},
};

// The G47x/48x (category 3): RM0440 §3.4.1, the user word from bit 0 up,
// then the protection words of Table 11 in bank 1's area.
constexpr OptionField kG4Fields[] = {
    {"RDP", 0, 0, 8, FieldGuard::read_protection, true},
    {"BOR_LEV", 0, 8, 3, FieldGuard::brown_out, true},
    {"nRST_STOP", 0, 12, 1, kPlain, true},
    {"nRST_STDBY", 0, 13, 1, kPlain, true},
    {"nRST_SHDW", 0, 14, 1, kPlain, true},
    {"IWDG_SW", 0, 16, 1, kPlain, true},
    {"IWDG_STOP", 0, 17, 1, kPlain, true},
    {"IWDG_STDBY", 0, 18, 1, kPlain, true},
    {"WWDG_SW", 0, 19, 1, kPlain, true},
    {"BFB2", 0, 20, 1, FieldGuard::boot, true},
    {"DBANK", 0, 22, 1, FieldGuard::bank_layout, true},
    {"nBOOT1", 0, 23, 1, FieldGuard::boot, true},
    {"SRAM_PE", 0, 24, 1, kPlain, true},
    {"CCMSRAM_RST", 0, 25, 1, kPlain, true},
    {"nSWBOOT0", 0, 26, 1, FieldGuard::boot, true},
    {"nBOOT0", 0, 27, 1, FieldGuard::boot, true},
    {"NRST_MODE", 0, 28, 2, FieldGuard::reset_pin, true},
    {"IRH_EN", 0, 30, 1, kPlain, true},
    {"PCROP1_STRT", 0x08, 0, 15, FieldGuard::security, false},
    {"PCROP1_END", 0x10, 0, 15, FieldGuard::security, false},
    {"PCROP_RDP", 0x10, 31, 1, FieldGuard::security, false},
    {"WRP1A_STRT", 0x18, 0, 7, FieldGuard::write_protection, false},
    {"WRP1A_END", 0x18, 16, 7, FieldGuard::write_protection, false},
    {"WRP1B_STRT", 0x20, 0, 7, FieldGuard::write_protection, false},
    {"WRP1B_END", 0x20, 16, 7, FieldGuard::write_protection, false},
    {"SEC_SIZE1", 0x28, 0, 8, FieldGuard::security, false},
    {"BOOT_LOCK", 0x28, 16, 1, FieldGuard::security, false},
};

template <std::size_t N>
constexpr std::uint8_t count_of(const OptionField (&)[N])
{
    return static_cast<std::uint8_t>(N);
}

constexpr const char* kG4Banks =
    "RM0440 §3.4.2 says that the user options of bank 1 and bank 2 cannot be modified independently, and one "
    "WRITE MEMORY reaches only bank 1's area";

constexpr const char* kF42xBanks =
    "RM0090 §3.7.2 says that bank 1's and bank 2's option bytes cannot be modified independently, and one "
    "WRITE MEMORY reaches only one of the two areas";

constexpr OptionLayout f0(std::uint16_t id)
{
    return {
        id,   kF0Fields, count_of(kF0Fields), ComplementLayout::next_byte, false, BootPattern::nboot1, 0xAA,
        true, nullptr};
}

constexpr OptionLayout f1(std::uint16_t id, bool xl = false)
{
    const auto count = static_cast<std::uint8_t>(count_of(kF1Fields) - (xl ? 0 : 1));
    return {id,   kF1Fields, count,  ComplementLayout::next_byte, false, BootPattern::pins,
            0xA5, false,     nullptr};
}

constexpr OptionLayout f3(std::uint16_t id, bool f37x = false)
{
    const auto count = static_cast<std::uint8_t>(count_of(kF3Fields) - (f37x ? 0 : 1));
    return {id,   kF3Fields, count,  ComplementLayout::next_byte, false, BootPattern::nboot1,
            0xAA, true,      nullptr};
}

constexpr OptionLayout g0(std::uint16_t id)
{
    return {
        id,   kG0Fields, count_of(kG0Fields), ComplementLayout::next_word, true, BootPattern::nboot_sel, 0xAA,
        true, nullptr};
}

constexpr OptionLayout c0(std::uint16_t id)
{
    return {
        id,   kC0Fields, count_of(kC0Fields), ComplementLayout::next_word, true, BootPattern::nboot_sel, 0xAA,
        true, nullptr};
}

constexpr OptionLayout kLayouts[] = {
    f0(0x444),
    f0(0x445),
    f0(0x440),
    f0(0x448),
    f0(0x442),
    f1(0x412),
    f1(0x410),
    f1(0x414),
    f1(0x420),
    f1(0x428),
    f1(0x418),
    f1(0x430, true),
    f3(0x422),
    f3(0x439),
    f3(0x438),
    f3(0x446),
    f3(0x432, true),
    {0x413, kF4Fields, static_cast<std::uint8_t>(count_of(kF4Fields) - 3), ComplementLayout::none, true,
     BootPattern::pins, 0xAA, true, nullptr},
    {0x419, kF4Fields, count_of(kF4Fields), ComplementLayout::none, true, BootPattern::pins, 0xAA, true,
     kF42xBanks},
    g0(0x466),
    g0(0x456),
    g0(0x460),
    {0x467, kG0DualBankFields, count_of(kG0DualBankFields), ComplementLayout::next_word, true,
     BootPattern::nboot_sel, 0xAA, true, nullptr},
    c0(0x443),
    c0(0x453),
    {0x469, kG4Fields, count_of(kG4Fields), ComplementLayout::next_word, false, BootPattern::undocumented,
     0xAA, true, kG4Banks},
};

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

std::uint32_t word_at(const std::uint8_t* area, std::uint32_t offset)
{
    return area[offset] | area[offset + 1] << 8 | area[offset + 2] << 16 |
           static_cast<std::uint32_t>(area[offset + 3]) << 24;
}

void put_word(std::uint8_t* area, std::uint32_t offset, std::uint32_t word)
{
    for (std::uint32_t i = 0; i < 4; ++i)
        area[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::uint32_t field_mask(const OptionField& field)
{
    const std::uint32_t ones = field.width >= 32 ? 0xFFFFFFFFu : (1u << field.width) - 1;
    return ones << field.bit;
}

const OptionField* field_named(const OptionLayout& layout, const char* name)
{
    for (std::uint8_t i = 0; i < layout.field_count; ++i)
        if (same_name(layout.fields[i].name, name))
            return &layout.fields[i];
    return nullptr;
}

bool field_set(const OptionLayout& layout, const char* name, const std::uint8_t* area)
{
    const OptionField* field = field_named(layout, name);
    return field != nullptr && option_field_value(*field, area) != 0;
}

}   // namespace

const OptionLayout* find_option_layout(std::uint16_t product_id)
{
    for (const OptionLayout& layout : kLayouts)
        if (layout.product_id == product_id)
            return &layout;
    return nullptr;
}

const OptionField* find_option_field(const OptionLayout& layout, const char* name)
{
    return field_named(layout, name);
}

std::uint32_t option_span(const OptionLayout& layout)
{
    const std::uint32_t word = layout.complements == ComplementLayout::next_word ? 8 : 4;
    std::uint32_t span = 0;
    for (std::uint8_t i = 0; i < layout.field_count; ++i)
        if (layout.fields[i].offset + word > span)
            span = layout.fields[i].offset + word;
    return span;
}

std::uint32_t option_field_value(const OptionField& field, const std::uint8_t* area)
{
    return (word_at(area, field.offset) & field_mask(field)) >> field.bit;
}

void set_option_field(const OptionLayout& layout, const OptionField& field, std::uint8_t* area,
                      std::uint32_t value)
{
    const std::uint32_t mask = field_mask(field);
    const std::uint32_t word = (word_at(area, field.offset) & ~mask) | ((value << field.bit) & mask);
    put_word(area, field.offset, word);
    switch (layout.complements) {
    case ComplementLayout::none:
        break;
    case ComplementLayout::next_byte:
        // The value bytes are the even ones of the word, each complement the odd one after it.
        for (std::uint32_t byte = 0; byte < 4; byte += 2)
            if ((mask >> (8 * byte) & 0xFFu) != 0)
                area[field.offset + byte + 1] = static_cast<std::uint8_t>(~area[field.offset + byte]);
        break;
    case ComplementLayout::next_word:
        put_word(area, field.offset + 4u, ~word);
        break;
    }
}

bool option_complement_matches(const OptionLayout& layout, const OptionField& field, const std::uint8_t* area)
{
    const std::uint32_t mask = field_mask(field);
    const std::uint32_t word = word_at(area, field.offset);
    switch (layout.complements) {
    case ComplementLayout::none:
        return true;
    case ComplementLayout::next_byte:
        // The complement of the value byte at bit 8k lies at 8k + 8; a byte
        // and its complement both erased (0xFF) load as 0xFF without an
        // error (RM0091 and RM0360 §4).
        for (unsigned byte = 0; byte < 4; byte += 2) {
            const std::uint32_t bits = mask >> (8 * byte) & 0xFFu;
            const std::uint32_t pair = word >> (8 * byte) & 0xFFFFu;
            if (bits != 0 && pair != 0xFFFFu && ((pair ^ pair >> 8) & bits) != bits)
                return false;
        }
        return true;
    case ComplementLayout::next_word:
        return ((word ^ word_at(area, field.offset + 4u)) & mask) == mask;
    }
    return false;
}

unsigned rdp_level(const OptionLayout& layout, const std::uint8_t* area)
{
    const OptionField* rdp = field_named(layout, "RDP");
    const std::uint32_t value = rdp == nullptr ? 0 : option_field_value(*rdp, area);
    if (value == layout.rdp_level0)
        return 0;
    return layout.rdp_level2 && value == 0xCC ? 2 : 1;
}

BootChoice boot_choice(const OptionLayout& layout, const std::uint8_t* area)
{
    switch (layout.boot) {
    case BootPattern::pins:
    case BootPattern::undocumented:
        return BootChoice::by_pin;
    case BootPattern::nboot1:
        return field_set(layout, "nBOOT1", area) ? BootChoice::by_pin : BootChoice::pin_to_sram;
    case BootPattern::nboot_sel:
        // AN2606's G0 and C0 pattern: with nBOOT_SEL clear the BOOT0 pin
        // counts, with it set the nBOOT0 bit; either way nBOOT1 clear sends
        // a high BOOT0 to the SRAM.
        if (!field_set(layout, "nBOOT1", area))
            return BootChoice::pin_to_sram;
        if (!field_set(layout, "nBOOT_SEL", area))
            return BootChoice::by_pin;
        return field_set(layout, "nBOOT0", area) ? BootChoice::pin_ignored_flash
                                                 : BootChoice::pin_ignored_loader;
    }
    return BootChoice::by_pin;
}

bool boot_pattern_covers(const OptionLayout& layout, const OptionField& field)
{
    switch (layout.boot) {
    case BootPattern::pins:
    case BootPattern::undocumented:
        return false;
    case BootPattern::nboot1:
        return same_name(field.name, "nBOOT1");
    case BootPattern::nboot_sel:
        return same_name(field.name, "nBOOT1") || same_name(field.name, "nBOOT_SEL") ||
               same_name(field.name, "nBOOT0");
    }
    return false;
}

std::size_t option_layout_count()
{
    return std::size(kLayouts);
}

const OptionLayout& option_layout_at(std::size_t index)
{
    return kLayouts[index];
}
