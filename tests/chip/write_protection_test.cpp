// The write protection table: every entry names a part of the parts table
// and covers its flash with its groups; the bits decode as each reference
// manual gives them.

#include <gtest/gtest.h>

#include <cstdint>

#include "chip/parts.h"
#include "chip/write_protection.h"
#include "tests/support/case_name.h"

namespace {

std::uint32_t unit_count(const Part& part)
{
    std::uint32_t count = 0;
    for (const UnitRun& run : part.units)
        count += run.count;
    return count;
}

// A group past the flash would protect nothing, and a unit beyond the groups
// could never be protected: the groups cover each part's units, no more.
TEST(WriteProtectionTable, EveryEntryCoversItsPartsUnits)
{
    for (std::size_t i = 0; i < write_protection_count(); ++i) {
        const WriteProtection& entry = write_protection_at(i);
        const Part* part = find_part(entry.product_id);
        ASSERT_NE(part, nullptr) << std::hex << entry.product_id;
        EXPECT_EQ(find_write_protection(entry.product_id), &entry) << "listed twice: " << part->name;
        if (!has_protection_bits(entry))
            continue;
        ASSERT_TRUE(part->layout_known) << part->name;
        // The table's units are one bank's: the F1 XL's bits cover both of
        // its banks, the two-bank F4s' word bank 1 (bank 2 has a word of its own).
        const std::uint32_t units =
            unit_count(*part) * (part->bank_size != 0 && entry.scheme == WrpScheme::bytes_active_low ? 2 : 1);
        const std::uint32_t covered = entry.group_count * entry.units_per_group;
        if (entry.last_group_to_end)
            EXPECT_LE(covered, units) << part->name;
        else
            EXPECT_EQ(covered, units) << part->name;
        EXPECT_EQ(group_of_unit(entry, units - 1), entry.group_count - 1u) << part->name;
        EXPECT_EQ(group_of_unit(entry, units), entry.last_group_to_end ? entry.group_count - 1u : entry.group_count)
            << part->name;
    }
}

struct DecodeCase {
    const char* name;
    std::uint16_t product_id;
    std::vector<std::uint8_t> bits;
    std::uint32_t groups;
    bool proprietary = false;
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheProtectedGroups)
{
    const DecodeCase& c = GetParam();
    const WriteProtection* entry = find_write_protection(c.product_id);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(c.bits.size(), protection_bits_size(*entry));
    const ProtectionState state = decode_protection(*entry, c.bits.data());
    EXPECT_EQ(state.groups, c.groups);
    EXPECT_EQ(state.proprietary_mode, c.proprietary);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, DecodeTest,
    testing::Values(
        // F1: WRP0-WRP3, each followed by its complement; a 0 bit protects.
        DecodeCase{"F1Erased", 0x410, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        DecodeCase{"F1Groups0And9", 0x410, {0xFE, 0x01, 0xFD, 0x02, 0xFF, 0x00, 0xFF, 0x00}, 0x201},
        DecodeCase{"F1Bit31", 0x430, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x7F, 0x80}, 0x80000000},
        // Low density: WRP0 alone; the other bytes protect nothing there.
        DecodeCase{"F1LowDensity", 0x412, {0xFE, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}, 0x1},
        // F4: nWRP in bits 11:0, least significant byte first.
        DecodeCase{"F4Sectors0And1", 0x413, {0xFC, 0x0F}, 0x3},
        DecodeCase{"F4ResetValue", 0x413, {0xFF, 0x0F}, 0},
        // F40x/41x bit 15 is no SPRMOD: the bits keep their sense.
        DecodeCase{"F40xBit15", 0x413, {0xFE, 0x8F}, 0x1},
        // SPRMOD set: a 1 protects (proprietary code).
        DecodeCase{"F42xSprmod", 0x419, {0x06, 0x80}, 0x6, true},
        DecodeCase{"F42xNoSprmod", 0x419, {0xFE, 0x0F}, 0x1},
        // The F401xB(C) has six sectors: bits above them are not groups.
        DecodeCase{"F401SixSectors", 0x423, {0x00, 0x00}, 0x3F}),
    CaseName());

TEST(WriteProtectionGroups, TheLastGroupTakesTheRestOfTheFlash)
{
    const WriteProtection* xl = find_write_protection(0x430);
    ASSERT_NE(xl, nullptr);
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    group_units(*xl, 30, 512, first, count);
    EXPECT_EQ(first, 60u);
    EXPECT_EQ(count, 2u);
    group_units(*xl, 31, 512, first, count);
    EXPECT_EQ(first, 62u);
    EXPECT_EQ(count, 450u);
    // On a smaller part of the same ID the last group ends with its flash.
    group_units(*xl, 31, 384, first, count);
    EXPECT_EQ(count, 322u);
    group_units(*xl, 32, 512, first, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(group_of_unit(*xl, 511), 31u);

    const WriteProtection* medium = find_write_protection(0x410);
    ASSERT_NE(medium, nullptr);
    group_units(*medium, 15, 64, first, count);   // a 64 KiB part: groups 16-31 cover nothing
    EXPECT_EQ(first, 60u);
    EXPECT_EQ(count, 4u);
    group_units(*medium, 16, 64, first, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(group_of_unit(*medium, 7), 1u);
}

TEST(WriteProtectionTable, AreaFamiliesHaveNoBits)
{
    for (const std::uint16_t id : {0x460, 0x468, 0x435, 0x495, 0x497, 0x453}) {
        const WriteProtection* entry = find_write_protection(id);
        ASSERT_NE(entry, nullptr) << std::hex << id;
        EXPECT_FALSE(has_protection_bits(*entry));
    }
    for (const std::uint16_t id : {0x440, 0x451, 0x417, 0x416, 0x463})   // F0, F7, L0, L1, F413: not confirmed
        EXPECT_EQ(find_write_protection(id), nullptr) << std::hex << id;
}

}   // namespace
