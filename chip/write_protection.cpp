#include "chip/write_protection.h"

// Sources, by the chip maker's document numbers:
//   RM0008 / PM0075  F1: option bytes 0x1FFFF800-0x1FFFF80F, WRP0-WRP3 from
//                    0x1FFFF808, each followed by its complement; 0 = active.
//                    ST's HAL header stm32f1xx_hal_flash_ex.h, OB_WRP_PAGESxTOy:
//                    low and medium density four 1 KiB pages a bit (low
//                    density WRP0 only); high density, connectivity line and
//                    XL two 2 KiB pages a bit, bit 31 pages 62 to the end.
//   RM0316 / RM0365 / RM0313  F3: the same bytes; "One bit ... protect[s] 2
//                    pages of 2 Kbytes", WRP3 bit 7 pages 62 to the end;
//                    WRP2 and WRP3 absent on the 64 KiB parts.
//   RM0090 Tables 16/17, RM0033  F2/F4: nWRP in bits 11:0 of the option word
//                    at 0x1FFFC008, "0: Write protection active on sector i";
//                    bit 15 SPRMOD. CMSIS (cmsis_device_f4) FLASH_OPTCR_nWRP
//                    bits 27:16 and FLASH_OPTCR_SPRMOD bit 31: the register's
//                    upper half is that word. AN2606 Table 78 names SPRMOD on
//                    the F401.
//   RM0454, RM0490 and kin  G0, C0 (and L4, G4, WB, WL): start-end areas.
// Parts left out (F0, F7, L0, L1, F413, the named-only ones) have no entry:
// their bit-to-page mapping was not confirmed from a document at hand.

namespace {

constexpr std::uint32_t kF1Bits = 0x1FFFF808;
constexpr std::uint32_t kF4Bits = 0x1FFFC008;
constexpr std::uint8_t kSprmod = 15;

constexpr WriteProtection pages(std::uint16_t id, std::uint8_t groups, std::uint16_t per_group, bool to_end)
{
    return {id, WrpScheme::bytes_active_low, kF1Bits, groups, per_group, to_end, kNoModeBit};
}

constexpr WriteProtection sectors(std::uint16_t id, std::uint8_t count, std::uint8_t mode_bit = kNoModeBit)
{
    return {id, WrpScheme::word_active_low, kF4Bits, count, 1, false, mode_bit};
}

constexpr WriteProtection areas(std::uint16_t id)
{
    return {id, WrpScheme::areas, 0, 0, 0, false, kNoModeBit};
}

constexpr WriteProtection kTable[] = {
    // F1 (RM0008, PM0075, stm32f1xx_hal_flash_ex.h).
    pages(0x412, 8, 4, false),    // low density, 32 KiB: WRP0
    pages(0x410, 32, 4, false),   // medium density
    pages(0x420, 32, 4, false),   // F100 medium density value line
    pages(0x414, 32, 2, true),    // high density: bit 31 pages 62-255
    pages(0x428, 32, 2, true),    // F100 high density value line
    pages(0x418, 32, 2, true),    // connectivity line: bit 31 pages 62-127
    pages(0x430, 32, 2, true),    // XL density: bit 31 pages 62-511
    // F3 (RM0316, RM0365, RM0313, stm32f3xx_hal_flash_ex.h).
    pages(0x422, 32, 2, true),   // F302xB(C)/303xB(C)/358: bit 31 pages 62-127
    pages(0x446, 32, 2, true),   // F302xD(E)/303xD(E)/398: bit 31 pages 62-255
    pages(0x432, 32, 2, true),   // F37x: bit 31 pages 62-127
    pages(0x439, 16, 2, false),  // F301/302x4(6/8)/318: WRP0, WRP1
    pages(0x438, 16, 2, false),  // F303x4(6/8)/334/328
    // F2/F4 (RM0033, RM0090, RM0368, RM0383, RM0390, RM0401, RM0402, RM0386):
    // one bit a sector of the part's sectors; SPRMOD on the parts with
    // proprietary-code protection (F401, F41x, F42x/43x, F446, F469/479; for
    // the F410, F411 and F412 unconfirmed, so that a set bit 15 refuses).
    sectors(0x411, 12),              // F2
    sectors(0x413, 12),              // F40x/41x
    sectors(0x423, 6, kSprmod),      // F401xB(C)
    sectors(0x433, 8, kSprmod),      // F401xD(E)
    sectors(0x458, 5, kSprmod),      // F410
    sectors(0x431, 8, kSprmod),      // F411
    sectors(0x441, 12, kSprmod),     // F412
    sectors(0x421, 8, kSprmod),      // F446
    sectors(0x419, 12, kSprmod),     // F42x/43x, bank 1 (sectors 12-23 lie at 0x1FFEC008)
    sectors(0x434, 12, kSprmod),     // F469/479, bank 1
    // Start-end areas.
    areas(0x466), areas(0x456), areas(0x460), areas(0x467),   // G0 (RM0444, RM0454)
    areas(0x468), areas(0x469), areas(0x479),                 // G4 (RM0440)
    areas(0x464), areas(0x435), areas(0x462), areas(0x415), areas(0x461),   // L4 (RM0394, RM0351)
    areas(0x495), areas(0x494),                                             // WB (RM0434, RM0473)
    areas(0x497),                                                           // WL (RM0453)
    areas(0x443), areas(0x453),                                             // C0 (RM0490)
};

}   // namespace

const WriteProtection* find_write_protection(std::uint16_t product_id)
{
    for (const WriteProtection& entry : kTable)
        if (entry.product_id == product_id)
            return &entry;
    return nullptr;
}

bool has_protection_bits(const WriteProtection& protection)
{
    return protection.scheme != WrpScheme::areas;
}

std::uint32_t protection_bits_size(const WriteProtection& protection)
{
    return protection.scheme == WrpScheme::bytes_active_low ? 8 : 2;
}

ProtectionState decode_protection(const WriteProtection& protection, const std::uint8_t* bits)
{
    ProtectionState state;
    std::uint32_t raw = 0;
    if (protection.scheme == WrpScheme::bytes_active_low) {
        // WRPn at bits[2n], its complement at bits[2n + 1].
        for (unsigned n = 0; n < 4; ++n)
            raw |= static_cast<std::uint32_t>(bits[2 * n]) << (8 * n);
    } else {
        const std::uint32_t word = bits[0] | static_cast<std::uint32_t>(bits[1]) << 8;
        raw = word & 0x0FFF;
        state.proprietary_mode = protection.mode_bit != kNoModeBit && (word >> protection.mode_bit & 1) != 0;
    }
    // Active low, except that SPRMOD makes a 1 the protected state (RM0090 §3.7.5).
    const std::uint32_t active = state.proprietary_mode ? raw : ~raw;
    const std::uint32_t all = protection.group_count >= 32 ? 0xFFFFFFFFu : (1u << protection.group_count) - 1;
    state.groups = active & all;
    return state;
}

unsigned group_of_unit(const WriteProtection& protection, std::uint32_t unit)
{
    if (protection.units_per_group == 0)
        return protection.group_count;
    const unsigned group = unit / protection.units_per_group;
    if (group >= protection.group_count)
        return protection.last_group_to_end ? protection.group_count - 1u : protection.group_count;
    return group;
}

void group_units(const WriteProtection& protection, unsigned code, std::uint32_t unit_total, std::uint32_t& first,
                 std::uint32_t& count)
{
    first = code * protection.units_per_group;
    count = protection.units_per_group;
    if (protection.last_group_to_end && code + 1u == protection.group_count)
        count = unit_total > first ? unit_total - first : 0;
    if (code >= protection.group_count || first >= unit_total)
        count = 0;
    else if (first + count > unit_total)
        count = unit_total - first;
}

std::size_t write_protection_count()
{
    return sizeof kTable / sizeof kTable[0];
}

const WriteProtection& write_protection_at(std::size_t index)
{
    return kTable[index];
}
