#include "chip/write_protection.h"

// Sources, by the chip maker's document numbers:
//   RM0008 / PM0075  F1: option bytes 0x1FFFF800-0x1FFFF80F, WRP0-WRP3 from
//                    0x1FFFF808, each followed by its complement; 0 = active.
//                    RM0008 leaves a byte whose complement does not match to
//                    PM0075, which the index lacks: such a byte claims no
//                    protection, and -i says it does not match.
//                    ST's HAL header stm32f1xx_hal_flash_ex.h, OB_WRP_PAGESxTOy:
//                    low and medium density four 1 KiB pages a bit (low
//                    density WRP0 only); high density, connectivity line and
//                    XL two 2 KiB pages a bit, bit 31 pages 62 to the end.
//   RM0316 / RM0365 / RM0313  F3: the same bytes; "One bit ... protect[s] 2
//                    pages of 2 Kbytes", WRP3 bit 7 pages 62 to the end;
//                    WRP2 and WRP3 absent on the 64 KiB parts.
//   RM0091 §4 Table 11, RM0360  F0: the F3's bytes at 0x1FFFF808 (WRP0-WRP3,
//                    each followed by its complement; an erased pair raises
//                    no error, a failed one is taken as 0xFF). CMSIS
//                    (cmsis_device_f0) OB_WRP0-OB_WRP3: WRP0 alone on the
//                    32 KiB parts, WRP0-WRP1 on the 64 KiB ones. ST's HAL
//                    header stm32f0xx_hal_flash_ex.h, OB_WRP_PAGESxTOy: four
//                    1 KiB pages a bit, or two 2 KiB pages; the 256 KiB
//                    parts' bit 31 pages 62-127.
//   RM0090 Tables 16/17, RM0033  F2/F4: nWRP in bits 11:0 of the option word
//                    at 0x1FFFC008, "0: Write protection active on sector i";
//                    bit 15 SPRMOD. CMSIS (cmsis_device_f4) FLASH_OPTCR_nWRP
//                    bits 27:16 and FLASH_OPTCR_SPRMOD bit 31: the register's
//                    upper half is that word. AN2606 Table 78 names SPRMOD on
//                    the F401. RM0090 §3.7.4: a mass erase with a protected
//                    sector is aborted. F42x/43x: bank 2's nWRP (sectors
//                    12-23) in bits 11:0 of the word at 0x1FFEC008 (Table 17).
// Parts left out have no entry: no document at hand gave their bits.

namespace {

constexpr std::uint32_t KiB = 1024;
constexpr std::uint32_t kF1Bits = 0x1FFFF808;
constexpr std::uint32_t kF4Bits = 0x1FFFC008;
constexpr std::uint32_t kF4Bank2Bits = 0x1FFEC008;
constexpr std::uint8_t kSprmod = 15;
constexpr std::uint32_t kAreaWords = 0x1FFF7818;   // WRP1A (G0, G4, C0)

// F0, F1, F3: WRP0 to WRPn-1 byte pairs, each bit group_bytes of flash.
constexpr WriteProtection pages(std::uint16_t id, std::uint8_t bytes, std::uint32_t group_bytes, bool to_end,
                                bool erased_pair_loads)
{
    WriteProtection entry{.product_id = id,
                          .scheme = WrpScheme::bits,
                          .group_count = static_cast<std::uint8_t>(8 * bytes),
                          .code_count = static_cast<std::uint8_t>(8 * bytes),
                          .group_bytes = group_bytes,
                          .last_group_to_end = to_end,
                          .active_high = false,
                          .mode_bit = kNoModeBit,
                          .bank2_first_group = 0,
                          .erased_pair_loads = erased_pair_loads,
                          .fields = {},
                          .field_count = bytes,
                          .areas = {},
                          .area_count = 0,
                          .other_bits = 0,
                          .mass_erase = MassEraseRule::not_documented};
    for (std::uint8_t n = 0; n < bytes; ++n)
        entry.fields[n] = {kF1Bits + 2u * n, WrpField::byte_pair, 8, static_cast<std::uint8_t>(8 * n)};
    return entry;
}

// F2, F4: nWRP, one bit a sector; SPRMOD where the part has it.
constexpr WriteProtection sectors(std::uint16_t id, std::uint8_t count, std::uint8_t mode_bit, MassEraseRule rule)
{
    return {.product_id = id,
            .scheme = WrpScheme::bits,
            .group_count = count,
            .code_count = count,
            .group_bytes = 0,
            .last_group_to_end = false,
            .active_high = false,
            .mode_bit = mode_bit,
            .bank2_first_group = 0,
            .erased_pair_loads = false,
            .fields = {{kF4Bits, WrpField::half_word, count, 0}},
            .field_count = 1,
            .areas = {},
            .area_count = 0,
            .other_bits = 0,
            .mass_erase = rule};
}

constexpr WriteProtection f4(std::uint16_t id, std::uint8_t count, std::uint8_t mode_bit = kSprmod)
{
    return sectors(id, count, mode_bit, MassEraseRule::aborted);
}

// F42x/43x: bank 2's sectors 12-23 in a word of their own. WRITE PROTECT's
// codes stay bank 1's: no document gives the boot loader's codes for bank 2.
constexpr WriteProtection f42x(std::uint16_t id)
{
    WriteProtection entry = f4(id, 24);
    entry.code_count = 12;
    entry.fields[0].count = 12;
    entry.fields[1] = {kF4Bank2Bits, WrpField::half_word, 12, 12};
    entry.field_count = 2;
    entry.bank2_first_group = 12;
    return entry;
}

constexpr WriteProtection areas(std::uint16_t id)
{
    return {.product_id = id,
            .scheme = WrpScheme::areas,
            .group_count = 0,
            .code_count = 0,
            .group_bytes = 0,
            .last_group_to_end = false,
            .active_high = false,
            .mode_bit = kNoModeBit,
            .bank2_first_group = 0,
            .erased_pair_loads = false,
            .fields = {},
            .field_count = 0,
            .areas = {},
            .area_count = 0,
            .other_bits = 0,
            .mass_erase = MassEraseRule::not_documented};
}

// Two start-end areas a bank: WRPxA at address, WRPxB 8 bytes on, the
// first page in bits 0 on and the last in bits 16 on, bits wide.
constexpr WriteProtection page_areas(std::uint16_t id, std::uint8_t bits, MassEraseRule rule,
                                     std::uint32_t bank2_address = 0, std::uint8_t other_bits = 0)
{
    WriteProtection entry = areas(id);
    entry.areas[0] = {kAreaWords, 0, 16, bits, false};
    entry.areas[1] = {kAreaWords + 8, 0, 16, bits, false};
    entry.area_count = 2;
    if (bank2_address != 0) {
        entry.areas[2] = {bank2_address, 0, 16, bits, true};
        entry.areas[3] = {bank2_address + 8, 0, 16, bits, true};
        entry.area_count = 4;
    }
    entry.other_bits = other_bits;
    entry.mass_erase = rule;
    return entry;
}

constexpr WriteProtection kTable[] = {
    // F1 (RM0008, PM0075, stm32f1xx_hal_flash_ex.h).
    pages(0x412, 1, 4 * KiB, false, false),   // low density, 32 KiB: WRP0
    pages(0x410, 4, 4 * KiB, false, false),   // medium density
    pages(0x420, 4, 4 * KiB, false, false),   // F100 medium density value line
    pages(0x414, 4, 4 * KiB, true, false),    // high density: bit 31 pages 62-255
    pages(0x428, 4, 4 * KiB, true, false),    // F100 high density value line
    pages(0x418, 4, 4 * KiB, true, false),    // connectivity line: bit 31 pages 62-127
    pages(0x430, 4, 4 * KiB, true, false),    // XL density: bit 31 pages 62-511
    // F3 (RM0316, RM0365, RM0313, stm32f3xx_hal_flash_ex.h).
    pages(0x422, 4, 4 * KiB, true, true),    // F302xB(C)/303xB(C)/358: bit 31 pages 62-127
    pages(0x446, 4, 4 * KiB, true, true),    // F302xD(E)/303xD(E)/398: bit 31 pages 62-255
    pages(0x432, 4, 4 * KiB, true, true),    // F37x: bit 31 pages 62-127
    pages(0x439, 2, 4 * KiB, false, true),   // F301/302x4(6/8)/318: WRP0, WRP1
    pages(0x438, 2, 4 * KiB, false, true),   // F303x4(6/8)/334/328
    // F0 (RM0091, RM0360, cmsis_device_f0, stm32f0xx_hal_flash_ex.h).
    pages(0x444, 1, 4 * KiB, false, true),   // F03x: WRP0, pages 0-31
    pages(0x445, 1, 4 * KiB, false, true),   // F04x, F070x6
    pages(0x440, 2, 4 * KiB, false, true),   // F05x/F030x8: WRP0, WRP1
    pages(0x448, 4, 4 * KiB, false, true),   // F07x: bit 31 pages 62-63
    pages(0x442, 4, 4 * KiB, true, true),    // F09x/F030xC: bit 31 pages 62-127
    // F2/F4 (RM0033, RM0090, RM0368, RM0383, RM0390, RM0401, RM0402, RM0386):
    // one bit a sector of the part's sectors; SPRMOD on the parts with
    // proprietary-code protection (F401, F41x, F42x/43x, F446, F469/479; for
    // the F410, F411 and F412 unconfirmed, so that a set bit 15 refuses).
    sectors(0x411, 12, kNoModeBit, MassEraseRule::not_documented),   // F2
    f4(0x413, 12, kNoModeBit),   // F40x/41x
    f4(0x423, 6),                // F401xB(C)
    f4(0x433, 8),                // F401xD(E)
    f4(0x458, 5),                // F410
    f4(0x431, 8),                // F411
    f4(0x441, 12),               // F412
    f4(0x421, 8),                // F446
    f42x(0x419),                 // F42x/43x, both banks
    f4(0x434, 12),               // F469/479, bank 1: bank 2's word is not confirmed
    // Start-end areas. G0 (RM0454 §3.4.1; RM0444 for the G071/G081 of
    // 0x460, whose CMSIS header's 6-bit fields the effective bits give):
    // WRP1A at 0x1FFF7818, WRP1B at 0x1FFF7820, bits 6:0 and 22:16; a mass
    // erase with WRP enabled is aborted (RM0454 §3.3.7).
    page_areas(0x466, 7, MassEraseRule::aborted),
    page_areas(0x456, 7, MassEraseRule::aborted),
    page_areas(0x460, 7, MassEraseRule::aborted),
    // G4 (RM0440 §3.4.1 category 3, §4.4.1 category 4): bank 2's areas at
    // 0x1FFFF818 while DBANK is set; the G491's fields are 8 bits in
    // RM0440 and 7 in stm32g491xx.h.
    page_areas(0x469, 7, MassEraseRule::not_documented, 0x1FFFF818),
    page_areas(0x479, 8, MassEraseRule::not_documented, 0, 7),
    // C0 (RM0490 §4.4.1 Table 18): the G0's words; a mass erase with WRP
    // enabled is aborted (§4.3, "Flash memory bank or mass erase").
    page_areas(0x443, 7, MassEraseRule::aborted),
    page_areas(0x453, 7, MassEraseRule::aborted),
    // Start-end areas whose words no document at hand has confirmed: WRITE
    // PROTECT refuses there, and the state is not known. The G0B0/B1/C1's
    // DUAL_BANK option, which the parts table does not read, places its
    // areas; the G431's chapter (RM0440 §5) is not in the index.
    areas(0x467),                                                           // G0B0/B1/C1 (RM0454, RM0444)
    areas(0x468),                                                           // G431/441 (RM0440)
    areas(0x464), areas(0x435), areas(0x462), areas(0x415), areas(0x461),   // L4 (RM0394, RM0351)
    areas(0x495), areas(0x494),                                             // WB (RM0434, RM0473)
    areas(0x497),                                                           // WL (RM0453)
};

std::uint32_t le32(const std::uint8_t* p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t field_size(WrpField field)
{
    switch (field) {
    case WrpField::byte_pair:
    case WrpField::half_word:
        return 2;
    case WrpField::half_word_and_complement:
    case WrpField::word:
        return 4;
    }
    return 4;
}

// The bytes a state's reads cover, in order: a field's or an area's word.
struct Piece {
    std::uint32_t address;
    std::uint32_t size;
};

std::size_t pieces_of(const WriteProtection& protection, Piece* pieces)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < protection.field_count; ++i)
        pieces[n++] = {protection.fields[i].address, field_size(protection.fields[i].field)};
    for (std::size_t i = 0; i < protection.area_count; ++i)
        pieces[n++] = {protection.areas[i].address, 8};   // the word and its complement
    return n;
}

// Where address lies among the bytes read: its offset, or false.
bool offset_of(const ProtectionReads& reads, std::uint32_t address, std::uint32_t size, std::uint32_t& offset)
{
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < reads.count; ++i) {
        const ProtectionSpan& span = reads.spans[i];
        if (address >= span.address && address + size <= span.address + span.size) {
            offset = at + (address - span.address);
            return true;
        }
        at += span.size;
    }
    return false;
}

std::uint32_t bank1_bytes(const Chip& chip)
{
    const std::uint32_t bank2 = bank2_start(chip);
    return bank2 != 0 ? bank2 - kFlashBase : chip.flash_size;
}

std::uint32_t bank_units(const Part& part, std::uint32_t bank_size)
{
    if (part.units[1].count == 0)
        return bank_size / part.units[0].size;
    std::uint32_t count = 0;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < kMaxUnitRuns && part.units[i].count != 0; ++i) {
        for (std::uint32_t k = 0; k < part.units[i].count && start + part.units[i].size <= bank_size; ++k) {
            start += part.units[i].size;
            ++count;
        }
    }
    return count;
}

// Unit index within its bank, and whether the unit lies in bank 2.
bool split_index(const Chip& chip, std::uint32_t index, std::uint32_t& in_bank, bool& bank2)
{
    if (index >= unit_total(chip))
        return false;
    const std::uint32_t first = bank_units(*chip.part, bank1_bytes(chip));
    bank2 = index >= first && bank2_start(chip) != 0;
    in_bank = bank2 ? index - first : index;
    return true;
}

void set_bit(std::uint32_t* bits, std::uint32_t n)
{
    bits[n / 32] |= 1u << (n % 32);
}

bool bit_set(const std::uint32_t* bits, std::uint32_t n)
{
    return (bits[n / 32] >> (n % 32) & 1u) != 0;
}

// The bits of one field, as read, and whether its complement matches.
bool field_value(const WrpBits& field, bool erased_pair_loads, const std::uint8_t* p, std::uint32_t& value)
{
    switch (field.field) {
    case WrpField::byte_pair:
        value = p[0];
        return (p[0] ^ p[1]) == 0xFF || (erased_pair_loads && p[0] == 0xFF && p[1] == 0xFF);
    case WrpField::half_word:
        value = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
        return true;
    case WrpField::half_word_and_complement: {
        const std::uint32_t word = le32(p);
        value = word & 0xFFFF;
        return ((word ^ (word >> 16)) & 0xFFFF) == 0xFFFF;
    }
    case WrpField::word:
        value = le32(p);
        return true;
    }
    return false;
}

void decode_bits(const WriteProtection& protection, const ProtectionReads& reads, const std::uint8_t* bytes,
                 ProtectionState& state)
{
    std::uint32_t values[kMaxWrpFields] = {};
    bool matches[kMaxWrpFields] = {};
    for (std::size_t i = 0; i < protection.field_count; ++i) {
        const WrpBits& field = protection.fields[i];
        std::uint32_t offset = 0;
        offset_of(reads, field.address, field_size(field.field), offset);
        matches[i] = field_value(field, protection.erased_pair_loads, bytes + offset, values[i]);
        if (!matches[i] && state.status != ProtectionStatus::mismatch) {
            state.status = ProtectionStatus::mismatch;
            state.mismatched_at = field.address;
        }
    }
    state.proprietary_mode =
        protection.mode_bit != kNoModeBit && matches[0] && (values[0] >> protection.mode_bit & 1u) != 0;
    // Active low, except that SPRMOD makes a 1 the protected state (RM0090 §3.7.5).
    const bool high = protection.active_high || state.proprietary_mode;
    for (std::size_t i = 0; i < protection.field_count; ++i) {
        if (!matches[i])
            continue;   // claims no protection
        const WrpBits& field = protection.fields[i];
        for (unsigned bit = 0; bit < field.count; ++bit)
            if (((values[i] >> bit & 1u) != 0) == high && field.first_group + bit < protection.group_count)
                set_bit(state.groups, field.first_group + bit);
    }
}

// The bits that number a bank's pages: the "effective bits" of RM0490's
// note, which the CMSIS headers' masks give (5 on the 32-page G031, 6 on the
// 64-page G071).
std::uint8_t page_bits(std::uint32_t pages)
{
    std::uint8_t bits = 0;
    while ((1u << bits) < pages)
        ++bits;
    return bits;
}

// The areas' pages read with fields of width bits (0: each area's own).
void area_units(const Chip& chip, const WriteProtection& protection, const ProtectionReads& reads,
                const std::uint8_t* bytes, std::uint8_t bits, std::uint8_t* units, ProtectionState& state)
{
    const std::uint32_t page = chip.part->units[0].size;
    const std::uint32_t bank1_pages = bank1_bytes(chip) / page;
    const std::uint32_t total = unit_total(chip);
    for (std::size_t i = 0; i < protection.area_count; ++i) {
        const WrpArea& area = protection.areas[i];
        if (area.bank2 && bank2_start(chip) == 0)
            continue;
        std::uint32_t offset = 0;
        offset_of(reads, area.address, 8, offset);
        const std::uint32_t word = le32(bytes + offset);
        if ((word ^ le32(bytes + offset + 4)) != 0xFFFFFFFFu) {
            if (state.status != ProtectionStatus::mismatch) {
                state.status = ProtectionStatus::mismatch;
                state.mismatched_at = area.address;
            }
            continue;   // loads as no protection
        }
        const std::uint32_t mask = (1u << (bits != 0 ? bits : area.bits)) - 1;
        const std::uint32_t base = area.bank2 ? bank1_pages : 0;
        const std::uint32_t bank_end = area.bank2 ? total : bank1_pages;
        const std::uint32_t first = (word >> area.start_shift & mask) + base;
        const std::uint32_t last = (word >> area.end_shift & mask) + base;
        for (std::uint32_t unit = first; unit <= last && unit < bank_end; ++unit)
            units[unit / 8] = static_cast<std::uint8_t>(units[unit / 8] | 1u << (unit % 8));
    }
}

// The areas as the documents give them, and as the bits that number the
// bank's pages read them: where the readings differ, what the device does
// is not known.
void decode_areas(const Chip& chip, const WriteProtection& protection, const ProtectionReads& reads,
                  const std::uint8_t* bytes, ProtectionState& state)
{
    area_units(chip, protection, reads, bytes, 0, state.units, state);
    const std::uint32_t bank_pages = bank1_bytes(chip) / chip.part->units[0].size;
    const std::uint8_t widths[] = {page_bits(bank_pages), protection.other_bits};
    for (const std::uint8_t bits : widths) {
        if (bits == 0)
            continue;
        std::uint8_t other[kMaxProtectionUnits / 8] = {};
        ProtectionState scratch;
        area_units(chip, protection, reads, bytes, bits, other, scratch);
        for (std::size_t i = 0; i < sizeof other; ++i) {
            if (other[i] != state.units[i]) {
                const WriteProtection* table = state.table;
                state = {};
                state.table = table;
                state.unknown = UnknownReason::widths_differ;
                return;
            }
        }
    }
}

// The units the table's groups cover, no more: a chip with units beyond
// them (a bank the table lacks) is not known.
bool groups_cover_units(const WriteProtection& protection, const Chip& chip)
{
    const std::uint32_t total = unit_total(chip);
    if (total == 0 || total > kMaxProtectionUnits)
        return false;
    if (protection.scheme == WrpScheme::areas)
        return true;
    return group_of_unit(protection, chip, total - 1) < protection.group_count;
}

// Whether the units' places are known: a dual-bank option that was not read
// leaves them open where it counts.
bool units_known(const Chip& chip)
{
    if (chip.part == nullptr || !layout_described(chip))
        return false;
    const Part& part = *chip.part;
    return part.bank_option_address == 0 || chip.bank_option != BankOption::unread ||
           (part.bank_option_size != 0 && chip.flash_size != part.bank_option_size);
}

const WriteProtection* protection_of(const Chip& chip)
{
    if (!units_known(chip))
        return nullptr;
    const WriteProtection* protection = find_write_protection(chip.product_id);
    if (protection == nullptr || protection->field_count + protection->area_count == 0)
        return nullptr;
    return groups_cover_units(*protection, chip) ? protection : nullptr;
}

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
    return protection.scheme == WrpScheme::bits;
}

bool protection_reads(const Chip& chip, ProtectionReads& reads)
{
    reads = {};
    const WriteProtection* protection = protection_of(chip);
    if (protection == nullptr)
        return false;
    // Pieces that lie within 16 bytes of a span's end join it: one READ
    // MEMORY where the fields lie together.
    Piece pieces[kMaxWrpFields + kMaxWrpAreas];
    const std::size_t n = pieces_of(*protection, pieces);
    for (std::size_t i = 0; i < n; ++i) {
        bool joined = false;
        for (std::size_t s = 0; s < reads.count && !joined; ++s) {
            ProtectionSpan& span = reads.spans[s];
            const std::uint32_t end = span.address + span.size;
            if (pieces[i].address >= span.address && pieces[i].address <= end + 16) {
                const std::uint32_t piece_end = pieces[i].address + pieces[i].size;
                span.size = piece_end > end ? piece_end - span.address : span.size;
                joined = true;
            }
        }
        if (!joined && reads.count < kMaxProtectionSpans)
            reads.spans[reads.count++] = {pieces[i].address, pieces[i].size};
    }
    for (std::size_t s = 0; s < reads.count; ++s)
        reads.total += reads.spans[s].size;
    return true;
}

void decode_protection(const Chip& chip, const std::uint8_t* bytes, ProtectionState& state)
{
    state = {};
    ProtectionReads reads;
    if (!protection_reads(chip, reads))
        return;
    const WriteProtection& protection = *protection_of(chip);
    state.table = &protection;
    state.status = ProtectionStatus::read;
    state.unit_count = unit_total(chip);
    if (protection.scheme == WrpScheme::areas) {
        decode_areas(chip, protection, reads, bytes, state);
        if (state.status == ProtectionStatus::not_known)
            state.unit_count = 0;
        return;
    }
    decode_bits(protection, reads, bytes, state);
    for (std::uint32_t unit = 0; unit < state.unit_count; ++unit) {
        const unsigned group = group_of_unit(protection, chip, unit);
        if (group < protection.group_count && bit_set(state.groups, group))
            state.units[unit / 8] = static_cast<std::uint8_t>(state.units[unit / 8] | 1u << (unit % 8));
    }
}

void mark_not_read(const Chip& chip, ProtectionState& state)
{
    state = {};
    state.table = protection_of(chip);
    state.status = state.table != nullptr ? ProtectionStatus::not_read : ProtectionStatus::not_known;
    const WriteProtection* entry = chip.part != nullptr ? find_write_protection(chip.product_id) : nullptr;
    if (state.table != nullptr || entry == nullptr || entry->field_count + entry->area_count == 0)
        return;
    if (!layout_described(chip))
        state.unknown = chip.bank_option == BankOption::unread ? UnknownReason::layout_open
                                                                : UnknownReason::layout_undescribed;
    else if (!units_known(chip))
        state.unknown = UnknownReason::layout_open;
}

bool protection_known(const ProtectionState& state)
{
    return state.status == ProtectionStatus::read || state.status == ProtectionStatus::mismatch;
}

std::uint32_t unit_total(const Chip& chip)
{
    if (!units_known(chip))
        return 0;
    const std::uint32_t bank1 = bank1_bytes(chip);
    const std::uint32_t bank2 = bank2_start(chip) != 0 ? chip.flash_size - bank1 : 0;
    return bank_units(*chip.part, bank1) + (bank2 != 0 ? bank_units(*chip.part, bank2) : 0);
}

bool unit_span(const Chip& chip, std::uint32_t index, std::uint32_t& address, std::uint32_t& size)
{
    std::uint32_t in_bank = 0;
    bool bank2 = false;
    if (!split_index(chip, index, in_bank, bank2))
        return false;
    const Part& part = *chip.part;
    std::uint32_t start = bank2 ? bank2_start(chip) : kFlashBase;
    if (part.units[1].count == 0) {
        address = start + in_bank * part.units[0].size;
        size = part.units[0].size;
        return true;
    }
    for (std::size_t i = 0; i < kMaxUnitRuns && part.units[i].count != 0; ++i) {
        if (in_bank < part.units[i].count) {
            address = start + in_bank * part.units[i].size;
            size = part.units[i].size;
            return true;
        }
        in_bank -= part.units[i].count;
        start += part.units[i].count * part.units[i].size;
    }
    return false;
}

std::uint32_t unit_index(const Chip& chip, std::uint32_t address)
{
    if (!units_known(chip) || !in_flash(chip, address))
        return kNoGroup;
    const Part& part = *chip.part;
    if (part.units[1].count == 0) {
        const std::uint32_t bank2 = bank2_start(chip);
        if (bank2 != 0 && address >= bank2)
            return bank1_bytes(chip) / part.units[0].size + (address - bank2) / part.units[0].size;
        return (address - kFlashBase) / part.units[0].size;
    }
    const std::uint32_t total = unit_total(chip);
    for (std::uint32_t index = 0; index < total; ++index) {
        std::uint32_t low = 0;
        std::uint32_t size = 0;
        if (unit_span(chip, index, low, size) && address >= low && address - low < size)
            return index;
    }
    return kNoGroup;
}

std::uint32_t unit_name(const Chip& chip, const ProtectionState& state, std::uint32_t index)
{
    std::uint32_t in_bank = 0;
    bool bank2 = false;
    if (state.table == nullptr || state.table->group_bytes != 0 || state.table->bank2_first_group == 0 ||
        !split_index(chip, index, in_bank, bank2) || !bank2)
        return index;
    return state.table->bank2_first_group + in_bank;
}

bool units_are_sectors(const Chip& chip)
{
    return chip.part != nullptr && chip.part->units[1].count != 0;
}

bool unit_protected(const ProtectionState& state, std::uint32_t index)
{
    return protection_known(state) && index < state.unit_count && (state.units[index / 8] >> (index % 8) & 1u) != 0;
}

bool protected_at(const ProtectionState& state, const Chip& chip, std::uint32_t address)
{
    return unit_protected(state, unit_index(chip, address));
}

bool any_unit_protected(const ProtectionState& state)
{
    for (std::uint32_t unit = 0; unit < state.unit_count; ++unit)
        if (unit_protected(state, unit))
            return true;
    return false;
}

bool mass_erase_stopped(const ProtectionState& state)
{
    return state.table != nullptr && state.table->mass_erase == MassEraseRule::aborted && any_unit_protected(state);
}

std::uint32_t protection_group(const ProtectionState& state, const Chip& chip, std::uint32_t address)
{
    const std::uint32_t index = unit_index(chip, address);
    if (!protection_known(state) || index >= state.unit_count)
        return kNoGroup;
    if (state.table->scheme == WrpScheme::bits)
        return group_of_unit(*state.table, chip, index);
    // Areas: the run of units of one state that holds the unit.
    std::uint32_t run = 0;
    for (std::uint32_t unit = 1; unit <= index; ++unit)
        if (unit_protected(state, unit) != unit_protected(state, unit - 1))
            ++run;
    return run;
}

unsigned group_of_unit(const WriteProtection& protection, const Chip& chip, std::uint32_t unit)
{
    if (protection.scheme != WrpScheme::bits)
        return protection.group_count;
    unsigned group = protection.group_count;
    if (protection.group_bytes == 0) {
        std::uint32_t in_bank = 0;
        bool bank2 = false;
        if (!split_index(chip, unit, in_bank, bank2))
            return protection.group_count;
        group = bank2 ? protection.bank2_first_group + in_bank : in_bank;
        if (bank2 && protection.bank2_first_group == 0)
            return protection.group_count;   // the table gives no bank 2
    } else {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
        if (!unit_span(chip, unit, address, size))
            return protection.group_count;
        group = (address - kFlashBase) / protection.group_bytes;
    }
    if (group >= protection.group_count)
        return protection.last_group_to_end ? protection.group_count - 1u : protection.group_count;
    return group;
}

std::size_t write_protection_count()
{
    return sizeof kTable / sizeof kTable[0];
}

const WriteProtection& write_protection_at(std::size_t index)
{
    return kTable[index];
}
