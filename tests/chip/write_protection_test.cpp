// The write protection table: every entry names a part of the parts table
// and covers its flash with its groups; the option bytes decode, unit by
// unit, as each reference manual's register description gives them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chip/parts.h"
#include "chip/write_protection.h"
#include "tests/support/case_name.h"

namespace {

Chip chip_of(std::uint16_t id, std::uint32_t flash_size = 0, BankOption bank = BankOption::none)
{
    Chip chip;
    chip.part = find_part(id);
    chip.product_id = id;
    chip.flash_size = flash_size != 0 || chip.part == nullptr ? flash_size : chip.part->flash_size;
    chip.bank_option = bank;
    return chip;
}

// The protected units' names as ranges: "0-3, 36-39"; "-" for none.
std::string protected_names(const Chip& chip, const ProtectionState& state)
{
    std::string text;
    for (std::uint32_t unit = 0; unit < state.unit_count; ++unit) {
        if (!unit_protected(state, unit))
            continue;
        std::uint32_t last = unit;
        while (last + 1 < state.unit_count && unit_protected(state, last + 1) &&
               unit_name(chip, state, last + 1) == unit_name(chip, state, last) + 1)
            ++last;
        if (!text.empty())
            text.append(", ");
        text.append(std::to_string(unit_name(chip, state, unit)));
        if (last != unit)
            text.append("-").append(std::to_string(unit_name(chip, state, last)));
        unit = last;
    }
    return text.empty() ? "-" : text;
}

// Every entry covers its part's units at the part's full size, no more: a
// group past the flash would protect nothing, and a unit beyond the groups
// could never be told.
TEST(WriteProtectionTable, EveryEntryCoversItsPartsUnits)
{
    for (std::size_t i = 0; i < write_protection_count(); ++i) {
        const WriteProtection& entry = write_protection_at(i);
        const Part* part = find_part(entry.product_id);
        ASSERT_NE(part, nullptr) << std::hex << entry.product_id;
        EXPECT_EQ(find_write_protection(entry.product_id), &entry) << "listed twice: " << part->name;
        ASSERT_TRUE(part->layout_known) << part->name;
        const Chip chip = chip_of(entry.product_id, 0,
                                  part->bank_option_address != 0 ? BankOption::as_table : BankOption::none);
        const std::uint32_t total = unit_total(chip);
        ASSERT_GT(total, 0u) << part->name;
        // What READ MEMORY reads fits the buffer the read goes into.
        ProtectionReads reads;
        if (protection_reads(chip, reads)) {
            EXPECT_LE(reads.total, kMaxProtectionBytes) << part->name;
            for (std::size_t s = 0; s < reads.count; ++s)
                EXPECT_LE(reads.spans[s].size, 256u) << part->name;
        }
        if (entry.scheme != WrpScheme::bits)
            continue;
        // The F469/479's bank 2 word is not in the table: its 2 MiB is not known.
        if (entry.product_id == 0x434) {
            EXPECT_FALSE(protection_reads(chip, reads));
            continue;
        }
        EXPECT_EQ(group_of_unit(entry, chip, total - 1), entry.group_count - 1u) << part->name;
        EXPECT_LE(entry.code_count, entry.group_count) << part->name;
        if (!entry.last_group_to_end && entry.group_bytes != 0) {
            std::uint32_t address = 0;
            std::uint32_t size = 0;
            ASSERT_TRUE(unit_span(chip, total - 1, address, size));
            EXPECT_EQ(address + size - kFlashBase, entry.group_count * entry.group_bytes) << part->name;
        }
    }
}

struct DecodeCase {
    const char* name;
    std::uint16_t product_id;
    std::vector<std::uint8_t> bytes;
    std::string units;   // the protected units' names
    ProtectionStatus status = ProtectionStatus::read;
    bool proprietary = false;
    std::uint32_t flash_size = 0;   // 0: the part's
    BankOption bank = BankOption::none;
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheProtectedUnits)
{
    const DecodeCase& c = GetParam();
    const Chip chip = chip_of(c.product_id, c.flash_size, c.bank);
    ProtectionReads reads;
    ASSERT_TRUE(protection_reads(chip, reads));
    ASSERT_EQ(c.bytes.size(), reads.total);
    ProtectionState state;
    decode_protection(chip, c.bytes.data(), state);
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(protected_names(chip, state), c.units);
    EXPECT_EQ(state.proprietary_mode, c.proprietary);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, DecodeTest,
    testing::Values(
        // F1 (RM0008 §4.7): WRP0-WRP3, each followed by its complement; a 0
        // bit protects; four 1 KiB pages a bit on medium density.
        DecodeCase{"F1Unprotected", 0x410, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, "-"},
        DecodeCase{"F1Groups0And9", 0x410, {0xFE, 0x01, 0xFD, 0x02, 0xFF, 0x00, 0xFF, 0x00}, "0-3, 36-39"},
        // XL density: two 2 KiB pages a bit, bit 31 pages 62-511.
        DecodeCase{"F1XlBit31", 0x430, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x80}, "62-511"},
        // A 64 KiB part of the medium-density ID: pages 0-63 alone.
        DecodeCase{"F1Medium64KiB", 0x410, {0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF}, "-",
                   ProtectionStatus::read, false, 64 * 1024},
        // Low density: WRP0 alone.
        DecodeCase{"F1LowDensity", 0x412, {0xFE, 0x01}, "0-3"},
        // A byte whose complement does not match claims no protection
        // (PM0075): WRP1 here; WRP0 still protects its pages.
        DecodeCase{"F1ComplementMismatch", 0x410, {0xFE, 0x01, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}, "0-3",
                   ProtectionStatus::mismatch},
        // Erased option bytes: no document at hand says how the F1 loads
        // 0xFF beside 0xFF, which is no complement: a mismatch, claiming none.
        DecodeCase{"F1Erased", 0x410, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-",
                   ProtectionStatus::mismatch},
        // The F3's erased state is compared with nothing and loads as 0xFF
        // (RM0365 §5.1); a byte that does not match is forced to 0xFF.
        DecodeCase{"F3Erased", 0x422, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-"},
        DecodeCase{"F3Mismatch", 0x422, {0x00, 0x00, 0xFE, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, "16-17",
                   ProtectionStatus::mismatch},
        // F3 (RM0316): two 2 KiB pages a bit, WRP3 bit 7 pages 62 to the end.
        DecodeCase{"F3Bit0AndLast", 0x422, {0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x80}, "0-1, 62-127"},
        // F0 (RM0091 §4, stm32f0xx_hal_flash_ex.h): the F3's pairs; four
        // 1 KiB pages a bit on the F05x, WRP0 and WRP1 alone.
        DecodeCase{"F05xBit0AndBit15", 0x440, {0xFE, 0x01, 0x7F, 0x80}, "0-3, 60-63"},
        DecodeCase{"F05xErased", 0x440, {0xFF, 0xFF, 0xFF, 0xFF}, "-"},
        DecodeCase{"F05xMismatch", 0x440, {0x00, 0x00, 0xFB, 0x04}, "40-43", ProtectionStatus::mismatch},
        // The 32 KiB F03x has WRP0 alone: bit 7 is pages 28-31.
        DecodeCase{"F03xLastBit", 0x444, {0x7F, 0x80}, "28-31"},
        // Two 2 KiB pages a bit above 64 KiB; the F07x's bit 31 is pages
        // 62-63, the F09x's pages 62-127.
        DecodeCase{"F07xBit31", 0x448, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x80}, "62-63"},
        DecodeCase{"F09xBit0AndBit31", 0x442, {0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x80}, "0-1, 62-127"},
        // F4 (RM0090 Table 16): nWRP in bits 11:0, least significant byte first.
        DecodeCase{"F4Sectors0And1", 0x413, {0xFC, 0x0F}, "0-1"},
        DecodeCase{"F4ResetValue", 0x413, {0xFF, 0x0F}, "-"},
        // F40x/41x bit 15 is no SPRMOD: the bits keep their sense.
        DecodeCase{"F40xBit15", 0x413, {0xFE, 0x8F}, "0"},
        // A 512 KiB F40x has sectors 0-7: nWRP bits 8-11 name none.
        DecodeCase{"F40x512KiB", 0x413, {0x00, 0x00}, "0-7", ProtectionStatus::read, false, 512 * 1024},
        // The F401xB(C) has six sectors: bits above them are not groups.
        DecodeCase{"F401SixSectors", 0x423, {0x00, 0x00}, "0-5"},
        // F42x/43x (RM0090 Tables 16, 17): SPRMOD set, a 1 protects, in
        // both banks; bank 2's nWRP at 0x1FFEC008 gives sectors 12-23.
        DecodeCase{"F42xSprmod", 0x419, {0x06, 0x80, 0x01, 0x00}, "1-2, 12", ProtectionStatus::read, true,
                   2 * 1024 * 1024, BankOption::as_table},
        DecodeCase{"F42xBank2", 0x419, {0xFF, 0x0F, 0xFE, 0x07}, "12, 23", ProtectionStatus::read, false,
                   2 * 1024 * 1024, BankOption::as_table},
        // 1 MiB with DB1M: bank 1 is sectors 0-7, bank 2 sectors 12-19.
        DecodeCase{"F42xDb1m", 0x419, {0x7F, 0x0F, 0xFE, 0x0F}, "7, 12", ProtectionStatus::read, false,
                   1024 * 1024, BankOption::as_table},
        // 1 MiB without DB1M: one bank of sectors 0-11, bank 2's word unused.
        DecodeCase{"F42xOneBank", 0x419, {0xFF, 0x07, 0x00, 0x00}, "11", ProtectionStatus::read, false,
                   1024 * 1024, BankOption::other_mode}),
    CaseName());

// An area's word, then its complement: WRPxA_STRT in bits 0 on, WRPxA_END in bits 16 on.
std::vector<std::uint8_t> area_word(std::uint32_t start, std::uint32_t end, bool complement_matches = true)
{
    const std::uint32_t word = end << 16 | start;
    const std::uint32_t complement = complement_matches ? ~word : 0xFFFFFFFFu;
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t w : {word, complement})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return bytes;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The ST production value: WRPxA_STRT all ones, WRPxA_END 0, an empty area.
const std::vector<std::uint8_t> kNoArea = area_word(0xFF, 0x00);

INSTANTIATE_TEST_SUITE_P(
    Areas, DecodeTest,
    testing::Values(
        // G0 (RM0454 §3.4.1): WRP1A at 0x1FFF7818, WRP1B at 0x1FFF7820.
        DecodeCase{"G0ProductionValue", 0x460, area_word(0x7F, 0x00) + area_word(0x7F, 0x00), "-"},
        DecodeCase{"G0AreaA", 0x460, area_word(2, 5) + kNoArea, "2-5"},
        DecodeCase{"G0BothAreas", 0x460, area_word(0, 0) + area_word(60, 63), "0, 60-63"},
        // An area past the flash protects what lies in it.
        DecodeCase{"G0AreaToTheEnd", 0x460, area_word(62, 0x3F) + kNoArea, "62-63"},
        // RM0454 §3.4.2: a word whose complement does not match loads as no protection.
        DecodeCase{"G0Mismatch", 0x460, area_word(2, 5, false) + area_word(10, 11), "10-11",
                   ProtectionStatus::mismatch},
        // 64 and 65 lie outside the G071's 64 pages in RM0454's 7-bit fields,
        // and are pages 0 and 1 in the CMSIS header's 6-bit ones: not known.
        DecodeCase{"G0WidthsDiffer", 0x460, area_word(64, 65) + kNoArea, "-", ProtectionStatus::not_known},
        // The G031's 32 pages.
        DecodeCase{"G031AllPages", 0x466, area_word(0, 31) + kNoArea, "0-31"},
        // G4 category 3 with DBANK (RM0440 §3.4.1): bank 2's WRP2A at
        // 0x1FFFF818 counts from bank 2's first page, page 128 from the base.
        DecodeCase{"G4Bank2", 0x469, kNoArea + kNoArea + area_word(0, 1) + kNoArea, "128-129",
                   ProtectionStatus::read, false, 512 * 1024, BankOption::as_table},
        DecodeCase{"G4Bank1", 0x469, area_word(127, 127) + kNoArea + kNoArea + kNoArea, "127",
                   ProtectionStatus::read, false, 512 * 1024, BankOption::as_table},
        // G491 (RM0440 §4.4.1): 8-bit fields, 7 in its CMSIS header.
        DecodeCase{"G491", 0x479, area_word(16, 32) + kNoArea, "16-32"},
        DecodeCase{"G491WidthsDiffer", 0x479, area_word(0x80, 0x81) + kNoArea, "-", ProtectionStatus::not_known},
        // C0 (RM0490 §4.4.1 Table 18): the C031's 16 pages.
        DecodeCase{"C031", 0x453, area_word(3, 3) + area_word(15, 15), "3, 15"}),
    CaseName());

TEST(WriteProtectionReads, ThePartsTableAndTheDocumentsSayWhatToRead)
{
    ProtectionReads reads;
    ASSERT_TRUE(protection_reads(chip_of(0x410), reads));
    ASSERT_EQ(reads.count, 1u);
    EXPECT_EQ(reads.spans[0].address, 0x1FFFF808u);
    EXPECT_EQ(reads.spans[0].size, 8u);
    ASSERT_TRUE(protection_reads(chip_of(0x419, 0, BankOption::as_table), reads));
    ASSERT_EQ(reads.count, 2u);
    EXPECT_EQ(reads.spans[1].address, 0x1FFEC008u);
    EXPECT_EQ(reads.total, 4u);
    // Nothing to read: an unknown product ID, a layout the dual-bank option
    // leaves unknown.
    EXPECT_FALSE(protection_reads(chip_of(0x999, 64 * 1024), reads));
    EXPECT_FALSE(protection_reads(chip_of(0x419, 1024 * 1024, BankOption::unread), reads));
    ProtectionState state;
    mark_not_read(chip_of(0x999, 64 * 1024), state);
    EXPECT_EQ(state.status, ProtectionStatus::not_known);
    mark_not_read(chip_of(0x413), state);
    EXPECT_EQ(state.status, ProtectionStatus::not_read);
    EXPECT_FALSE(protection_known(state));
    EXPECT_FALSE(protected_at(state, chip_of(0x413), 0x08000000));
}

TEST(WriteProtectionQueries, AddressesGroupsAndTheMassErase)
{
    const Chip f1 = chip_of(0x410);
    const std::uint8_t group1[] = {0xFD, 0x02, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    ProtectionState state;
    decode_protection(f1, group1, state);
    EXPECT_FALSE(protected_at(state, f1, 0x08000FFF));
    EXPECT_TRUE(protected_at(state, f1, 0x08001000));
    EXPECT_TRUE(protected_at(state, f1, 0x08001FFF));
    EXPECT_FALSE(protected_at(state, f1, 0x08002000));
    EXPECT_EQ(protection_group(state, f1, 0x08000000), protection_group(state, f1, 0x08000C00));
    EXPECT_NE(protection_group(state, f1, 0x08000C00), protection_group(state, f1, 0x08001000));
    EXPECT_EQ(protection_group(state, f1, 0x08020000), kNoGroup);   // past the flash
    // RM0008 says nothing of a mass erase with a protected page.
    EXPECT_TRUE(any_unit_protected(state));
    EXPECT_FALSE(mass_erase_stopped(state));

    // RM0090 §3.7.4: a protected sector aborts the F4's mass erase.
    const Chip f4 = chip_of(0x413);
    const std::uint8_t sector5[] = {0xDF, 0x0F};
    decode_protection(f4, sector5, state);
    EXPECT_TRUE(protected_at(state, f4, 0x08020000));
    EXPECT_FALSE(protected_at(state, f4, 0x08040000));
    EXPECT_TRUE(mass_erase_stopped(state));
    EXPECT_EQ(protection_group(state, f4, 0x08020000), 5u);
    const std::uint8_t none[] = {0xFF, 0x0F};
    decode_protection(f4, none, state);
    EXPECT_FALSE(mass_erase_stopped(state));
}

TEST(WriteProtectionUnits, CountFromTheFlashBaseOverBothBanks)
{
    // The review's suspicion: a 512 KiB F40x has eight sectors, not twelve.
    EXPECT_EQ(unit_total(chip_of(0x413, 512 * 1024)), 8u);
    EXPECT_EQ(unit_total(chip_of(0x413)), 12u);
    EXPECT_EQ(unit_total(chip_of(0x419, 2 * 1024 * 1024, BankOption::as_table)), 24u);
    EXPECT_EQ(unit_total(chip_of(0x419, 1024 * 1024, BankOption::as_table)), 16u);
    EXPECT_EQ(unit_total(chip_of(0x430)), 512u);
    const Chip f42x = chip_of(0x419, 1024 * 1024, BankOption::as_table);
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    ASSERT_TRUE(unit_span(f42x, 8, address, size));
    EXPECT_EQ(address, 0x08080000u);
    EXPECT_EQ(size, 16u * 1024);
    EXPECT_EQ(unit_index(f42x, 0x08080000), 8u);
    EXPECT_EQ(unit_index(f42x, 0x080FFFFF), 15u);
    EXPECT_EQ(unit_index(f42x, 0x08100000), kNoGroup);
}

TEST(WriteProtectionTable, UnconfirmedFamiliesAreNotKnown)
{
    // F7, L0, L1, F413; L4, WB, WL, the G0B1 and the G431.
    for (const std::uint16_t id : {0x451, 0x417, 0x416, 0x463, 0x415, 0x495, 0x497, 0x467, 0x468}) {
        ProtectionReads reads;
        EXPECT_FALSE(protection_reads(chip_of(id), reads)) << std::hex << id;
        ProtectionState state;
        mark_not_read(chip_of(id), state);
        EXPECT_EQ(state.status, ProtectionStatus::not_known) << std::hex << id;
        EXPECT_EQ(state.unknown, UnknownReason::no_document) << std::hex << id;
    }
    // The G47x's single-bank mode (DBANK clear) is a layout the parts table
    // does not describe.
    ProtectionState state;
    mark_not_read(chip_of(0x469, 512 * 1024, BankOption::other_mode), state);
    EXPECT_EQ(state.status, ProtectionStatus::not_known);
    EXPECT_EQ(state.unknown, UnknownReason::layout_undescribed);
}

TEST(WriteProtectionQueries, AProtectedAreaStopsTheMassEraseWhereTheManualSaysSo)
{
    // RM0454 §3.3.7: "When WRP is enabled, the Flash memory mass erase is aborted".
    const Chip g0 = chip_of(0x460);
    const std::vector<std::uint8_t> area = area_word(4, 4) + kNoArea;
    ProtectionState state;
    decode_protection(g0, area.data(), state);
    EXPECT_TRUE(protected_at(state, g0, 0x08002000));
    EXPECT_FALSE(protected_at(state, g0, 0x08002800));
    EXPECT_TRUE(mass_erase_stopped(state));
    // Runs of one state are the groups: pages 0-3, page 4, pages 5-63.
    EXPECT_EQ(protection_group(state, g0, 0x08000000), protection_group(state, g0, 0x08001800));
    EXPECT_NE(protection_group(state, g0, 0x08001800), protection_group(state, g0, 0x08002000));
    EXPECT_NE(protection_group(state, g0, 0x08002000), protection_group(state, g0, 0x08002800));
    // RM0440 says nothing of it.
    const Chip g491 = chip_of(0x479);
    decode_protection(g491, area.data(), state);
    EXPECT_TRUE(any_unit_protected(state));
    EXPECT_FALSE(mass_erase_stopped(state));
}

}   // namespace
