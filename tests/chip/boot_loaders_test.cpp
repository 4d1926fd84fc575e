// The boot loader table: every part the parts table knows has its entry,
// the RAM check takes the version's own ranges (or, with the version
// unknown, any listed one's), and the unique ID's words come from where the
// part keeps them.

#include <gtest/gtest.h>

#include <set>

#include "chip/boot_loaders.h"
#include "chip/parts.h"
#include "tests/support/case_name.h"

namespace {

TEST(BootLoaderTable, CoversThePartsTableOnceEachWithSaneEntries)
{
    std::set<std::uint16_t> seen;
    for (std::size_t i = 0; i < signature_count(); ++i) {
        const DeviceSignature& signature = signature_at(i);
        EXPECT_TRUE(seen.insert(signature.product_id).second) << std::hex << signature.product_id;
        ASSERT_GE(signature.version_count, 1u);
        ASSERT_LE(signature.version_count, kMaxLoaderVersions);
        for (std::uint8_t v = 0; v < signature.version_count; ++v) {
            const LoaderVersion& version = signature.versions[v];
            // A part without an ID byte has one boot loader, ID 0.
            if (version.id == 0) {
                EXPECT_EQ(signature.id_address, 0u) << std::hex << signature.product_id;
                EXPECT_EQ(signature.version_count, 1u) << std::hex << signature.product_id;
            }
            for (const RamRange& range : version.ram) {
                if (range.high == 0)
                    continue;
                EXPECT_LE(range.low, range.high) << std::hex << signature.product_id;
                EXPECT_GE(range.low, 0x20000000u) << std::hex << signature.product_id;
                EXPECT_LE(range.high, 0x3FFFFFFFu) << std::hex << signature.product_id;
            }
        }
    }
    for (std::size_t i = 0; i < part_count(); ++i)
        EXPECT_NE(find_signature(part_at(i).product_id), nullptr) << std::hex << part_at(i).product_id;
}

struct RamCase {
    const char* name;
    std::uint16_t product_id;
    int id;   // -1: the version is unknown
    std::uint32_t low;
    std::uint32_t high;
    bool accepted;
};

class RamCheck : public testing::TestWithParam<RamCase> {};

TEST_P(RamCheck, TakesTheVersionsOwnRange)
{
    const RamCase& c = GetParam();
    const DeviceSignature* signature = find_signature(c.product_id);
    ASSERT_NE(signature, nullptr);
    const LoaderVersion* version =
        c.id < 0 ? nullptr : find_version(*signature, static_cast<std::uint8_t>(c.id));
    ASSERT_TRUE(c.id < 0 || version != nullptr);
    EXPECT_EQ(ram_accepted(*signature, version, c.low, c.high), c.accepted);
}

// F40x: V3.1 from 0x20002000, V9.1 from 0x20003000 (AN2606 Table 226).
INSTANTIATE_TEST_SUITE_P(
    Chip, RamCheck,
    testing::Values(RamCase{"F40xV31TakesItsFirstByte", 0x413, 0x31, 0x20002000, 0x20002003, true},
                    RamCase{"F40xV91KeepsThatKiB", 0x413, 0x91, 0x20002000, 0x20002003, false},
                    RamCase{"F40xV91FromItsStart", 0x413, 0x91, 0x20003000, 0x2001FFFF, true},
                    RamCase{"RunningPastTheEnd", 0x413, 0x91, 0x2001FFF0, 0x2002000F, false},
                    // V3.0 and V9.0 have no range in the table: nothing to go by.
                    RamCase{"UnknownVersionAcceptsWhatOneMayTake", 0x413, -1, 0x20000000, 0x20000003, true},
                    RamCase{"UnknownF1IdLessTakesItsOneRange", 0x410, -1, 0x20000000, 0x20000003, false},
                    RamCase{"F1AboveItsBootLoadersHalfKiB", 0x410, 0, 0x20000200, 0x20000203, true},
                    RamCase{"H7AxiSram", 0x450, 0x92, 0x24005000, 0x240050FF, true},
                    RamCase{"H7Sram1IsNotTaken", 0x450, 0x92, 0x30000000, 0x30000003, false},
                    RamCase{"H7V90HasNoRangeGiven", 0x450, 0x90, 0x30000000, 0x30000003, true}),
    CaseName());

TEST(BootLoaderTable, UnknownVersionMeetsEveryLimitationAListedOneHas)
{
    const DeviceSignature& f40x = *find_signature(0x413);
    EXPECT_EQ(limitations_of(f40x, nullptr) & kTwoNacks, kTwoNacks);
    EXPECT_EQ(limitations_of(f40x, find_version(f40x, 0x91)), 0);
    EXPECT_EQ(limitations_of(*find_signature(0x460), find_version(*find_signature(0x460), 0xB3)),
              kEraseNotWaited | kResetsStrandEmptyFlash);
    EXPECT_EQ(limitations_of(*find_signature(0x410), nullptr), 0);
}

TEST(BootLoaderTable, VersionIsTheIdBytesTwoNibbles)
{
    EXPECT_EQ(version_major(0x91), 9u);
    EXPECT_EQ(version_minor(0x91), 1u);
    EXPECT_EQ(version_major(0xB4), 11u);
    EXPECT_EQ(version_minor(0xD5), 5u);
}

TEST(BootLoaderTable, UniqueIdWordsComeFromWhereThePartKeepsThem)
{
    std::uint8_t bytes[kSplitUidBytes];
    for (std::uint32_t i = 0; i < kSplitUidBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    std::uint32_t words[3];
    unique_id_words(*find_signature(0x413), bytes, words);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[2], 0x0C0B0A09u);
    unique_id_words(*find_signature(0x437), bytes, words);
    EXPECT_EQ(words[1], 0x08070605u);
    EXPECT_EQ(words[2], 0x18171615u);   // the sixth word, at +0x14
    EXPECT_EQ(find_signature(0x437)->uid_address, 0x1FF800D0u);
    EXPECT_EQ(find_signature(0x416)->uid_address, 0x1FF80050u);
}

TEST(BootLoaderTable, StackCheckFindsTheEndOfTheRangeItPointsInto)
{
    const DeviceSignature& h7 = *find_signature(0x450);
    EXPECT_EQ(ram_range_end(h7, 0x2001FFF0), 0x2001FFFFu);
    EXPECT_EQ(ram_range_end(h7, 0x24070000), 0x2407FFFFu);
    EXPECT_EQ(ram_range_end(h7, 0x30000000), 0u);
}

}   // namespace
