// Page and sector arithmetic: where an address falls among each layout's
// erase units (the first and last unit, partial units, bank boundaries and
// the ends of the flash), the numbers the boot loader takes, and the layout
// line that -i prints.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "chip/flash_layout.h"
#include "chip/parts.h"
#include "tests/support/case_name.h"

namespace {

constexpr std::uint32_t KiB = 1024;

Chip chip_of(std::uint16_t product_id, std::uint32_t flash_size)
{
    const Part* part = find_part(product_id);
    EXPECT_NE(part, nullptr) << std::hex << product_id;
    return {.part = part, .product_id = product_id, .flash_size = flash_size};
}

struct UnitCase {
    const char* name;
    std::uint16_t product_id;
    std::uint32_t flash_size;
    std::uint32_t address;
    UnitLookup lookup;
    std::uint32_t unit_address = 0;
    std::uint32_t unit_size = 0;
    std::uint16_t number = 0;
};

class UnitTest : public testing::TestWithParam<UnitCase> {};

TEST_P(UnitTest, FindsTheUnitAndItsNumber)
{
    const UnitCase& c = GetParam();
    EraseUnit unit{};
    ASSERT_EQ(find_unit(chip_of(c.product_id, c.flash_size), c.address, unit), c.lookup);
    if (c.lookup != UnitLookup::ok)
        return;
    EXPECT_EQ(unit.address, c.unit_address);
    EXPECT_EQ(unit.size, c.unit_size);
    EXPECT_EQ(unit.number, c.number);
    EXPECT_GT(unit.erase_max_ms, 0u);
}

constexpr UnitLookup ok = UnitLookup::ok;
constexpr UnitLookup outside = UnitLookup::outside_flash;
constexpr UnitLookup unknown = UnitLookup::number_unknown;

INSTANTIATE_TEST_SUITE_P(
    Layouts, UnitTest,
    testing::Values(
        // F1 medium density: 1 KiB pages, the size from the register.
        UnitCase{"f1_first", 0x410, 128 * KiB, 0x08000000, ok, 0x08000000, 1 * KiB, 0},
        UnitCase{"f1_page0_last_byte", 0x410, 128 * KiB, 0x080003FF, ok, 0x08000000, 1 * KiB, 0},
        UnitCase{"f1_page1", 0x410, 128 * KiB, 0x08000400, ok, 0x08000400, 1 * KiB, 1},
        UnitCase{"f1_last", 0x410, 128 * KiB, 0x0801FFFF, ok, 0x0801FC00, 1 * KiB, 127},
        UnitCase{"f1_beyond", 0x410, 128 * KiB, 0x08020000, outside},
        UnitCase{"f1_below_flash", 0x410, 128 * KiB, 0x07FFFFFF, outside},
        UnitCase{"f1_64k_last", 0x410, 64 * KiB, 0x0800FFFF, ok, 0x0800FC00, 1 * KiB, 63},
        UnitCase{"f1_64k_beyond", 0x410, 64 * KiB, 0x08010000, outside},
        // F4: sectors of 16, 64 and 128 KiB.
        UnitCase{"f4_first", 0x413, 1024 * KiB, 0x08000000, ok, 0x08000000, 16 * KiB, 0},
        UnitCase{"f4_last_16k", 0x413, 1024 * KiB, 0x0800FFFF, ok, 0x0800C000, 16 * KiB, 3},
        UnitCase{"f4_64k", 0x413, 1024 * KiB, 0x08010000, ok, 0x08010000, 64 * KiB, 4},
        UnitCase{"f4_64k_end", 0x413, 1024 * KiB, 0x0801FFFF, ok, 0x08010000, 64 * KiB, 4},
        UnitCase{"f4_first_128k", 0x413, 1024 * KiB, 0x08020000, ok, 0x08020000, 128 * KiB, 5},
        UnitCase{"f4_last", 0x413, 1024 * KiB, 0x080FFFFF, ok, 0x080E0000, 128 * KiB, 11},
        UnitCase{"f4_beyond", 0x413, 1024 * KiB, 0x08100000, outside},
        UnitCase{"f4_512k_last", 0x413, 512 * KiB, 0x0807FFFF, ok, 0x08060000, 128 * KiB, 7},
        UnitCase{"f4_512k_beyond", 0x413, 512 * KiB, 0x08080000, outside},
        // F7 in single-bank mode: sectors of 32, 128 and 256 KiB.
        UnitCase{"f7_first", 0x451, 2048 * KiB, 0x08000000, ok, 0x08000000, 32 * KiB, 0},
        UnitCase{"f7_128k", 0x451, 2048 * KiB, 0x0803FFFF, ok, 0x08020000, 128 * KiB, 4},
        UnitCase{"f7_first_256k", 0x451, 2048 * KiB, 0x08040000, ok, 0x08040000, 256 * KiB, 5},
        UnitCase{"f7_last", 0x451, 2048 * KiB, 0x081FFFFF, ok, 0x081C0000, 256 * KiB, 11},
        UnitCase{"f7_beyond", 0x451, 2048 * KiB, 0x08200000, outside},
        UnitCase{"f7_1m_last", 0x451, 1024 * KiB, 0x080FFFFF, ok, 0x080C0000, 256 * KiB, 7},
        // L0 category 5: 128-byte pages in two banks; bank 2's numbers are not documented.
        UnitCase{"l0_first", 0x447, 192 * KiB, 0x08000000, ok, 0x08000000, 128, 0},
        UnitCase{"l0_page1_partial", 0x447, 192 * KiB, 0x080000C0, ok, 0x08000080, 128, 1},
        UnitCase{"l0_bank1_last", 0x447, 192 * KiB, 0x08017FFF, ok, 0x08017F80, 128, 767},
        UnitCase{"l0_bank2_first", 0x447, 192 * KiB, 0x08018000, unknown},
        UnitCase{"l0_bank2_last", 0x447, 192 * KiB, 0x0802FFFF, unknown},
        UnitCase{"l0_beyond", 0x447, 192 * KiB, 0x08030000, outside},
        UnitCase{"l0_128k_bank1_last", 0x447, 128 * KiB, 0x0800FFFF, ok, 0x0800FF80, 128, 511},
        UnitCase{"l0_128k_bank2_first", 0x447, 128 * KiB, 0x08010000, unknown},
        // H7: two banks of 128 KiB sectors; bank 2's numbers are not documented.
        UnitCase{"h7_first", 0x450, 2048 * KiB, 0x08000000, ok, 0x08000000, 128 * KiB, 0},
        UnitCase{"h7_bank1_last", 0x450, 2048 * KiB, 0x080FFFFF, ok, 0x080E0000, 128 * KiB, 7},
        UnitCase{"h7_bank2_first", 0x450, 2048 * KiB, 0x08100000, unknown},
        UnitCase{"h7_beyond", 0x450, 2048 * KiB, 0x08200000, outside},
        UnitCase{"h7_1m_bank1_last", 0x450, 1024 * KiB, 0x0807FFFF, ok, 0x08060000, 128 * KiB, 3},
        UnitCase{"h7_1m_bank2_first", 0x450, 1024 * KiB, 0x08080000, unknown},
        // F1 XL: bank 1 keeps 512 KiB on the 768 KiB parts.
        UnitCase{"f1xl_bank1_last", 0x430, 768 * KiB, 0x0807FFFF, ok, 0x0807F800, 2 * KiB, 255},
        UnitCase{"f1xl_bank2_first", 0x430, 768 * KiB, 0x08080000, unknown},
        UnitCase{"f1xl_beyond", 0x430, 768 * KiB, 0x080C0000, outside},
        // F42x: bank 1's sectors 0-11 on 2 MiB; on 1 MiB only the first half is sure.
        UnitCase{"f42x_bank1_last", 0x419, 2048 * KiB, 0x080FFFFF, ok, 0x080E0000, 128 * KiB, 11},
        UnitCase{"f42x_bank2_first", 0x419, 2048 * KiB, 0x08100000, unknown},
        UnitCase{"f42x_1m_sector7", 0x419, 1024 * KiB, 0x0807FFFF, ok, 0x08060000, 128 * KiB, 7},
        UnitCase{"f42x_1m_upper_half", 0x419, 1024 * KiB, 0x08080000, unknown},
        // F410: five sectors; F413: sixteen.
        UnitCase{"f410_last", 0x458, 128 * KiB, 0x0801FFFF, ok, 0x08010000, 64 * KiB, 4},
        UnitCase{"f413_last", 0x463, 1536 * KiB, 0x0817FFFF, ok, 0x08160000, 128 * KiB, 15},
        // L1: 256-byte pages.
        UnitCase{"l1_last", 0x427, 256 * KiB, 0x0803FFFF, ok, 0x0803FF00, 256, 1023},
        // WB: 4 KiB pages.
        UnitCase{"wb_last", 0x495, 1024 * KiB, 0x080FFFFF, ok, 0x080FF000, 4 * KiB, 255}),
    CaseName());

// The bank rules on parts of the test's own: bank 2 numbered on from bank
// 1, with bank 1 either half of the flash or of a fixed size.
constexpr Part kContinuedHalves = {.product_id = 0xF01,
                                   .name = "halves",
                                   .layout_known = true,
                                   .flash_size = 512 * KiB,
                                   .flash_size_register = 0x1FFF0000,
                                   .units = {{128, 2 * KiB}},
                                   .unit_erase_max_ms = {25},
                                   .bank_size = 256 * KiB,
                                   .bank2 = Bank2Numbering::continued,
                                   .erased_value = 0xFF,
                                   .option_address = 0x1FFF8000,
                                   .option_size = 16};
constexpr Part kContinuedFixed = {.product_id = 0xF02,
                                  .name = "fixed",
                                  .layout_known = true,
                                  .flash_size = 1024 * KiB,
                                  .flash_size_register = 0x1FFF0000,
                                  .units = {{256, 2 * KiB}},
                                  .unit_erase_max_ms = {40},
                                  .bank_size = 512 * KiB,
                                  .bank2 = Bank2Numbering::continued,
                                  .erased_value = 0xFF,
                                  .option_address = 0x1FFF8000,
                                  .option_size = 16,
                                  .bank1_fixed = true};

TEST(BankTest, NumbersBank2OnFromBank1)
{
    EraseUnit unit{};
    const Chip halves{.part = &kContinuedHalves, .product_id = 0xF01, .flash_size = 256 * KiB};
    ASSERT_EQ(find_unit(halves, 0x0801FFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.number, 63);
    ASSERT_EQ(find_unit(halves, 0x08020000, unit), UnitLookup::ok);   // bank 2 of a 256 KiB part
    EXPECT_EQ(unit.address, 0x08020000u);
    EXPECT_EQ(unit.number, 64);
    ASSERT_EQ(find_unit(halves, 0x0803FFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.number, 127);

    const Chip fixed{.part = &kContinuedFixed, .product_id = 0xF02, .flash_size = 768 * KiB};
    ASSERT_EQ(find_unit(fixed, 0x0807FFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.number, 255);
    ASSERT_EQ(find_unit(fixed, 0x08080000, unit), UnitLookup::ok);   // bank 1 stays 512 KiB
    EXPECT_EQ(unit.number, 256);
    ASSERT_EQ(find_unit(fixed, 0x080BFFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.address, 0x080BF800u);
    EXPECT_EQ(unit.number, 383);
    EXPECT_EQ(find_unit(fixed, 0x080C0000, unit), UnitLookup::outside_flash);
}

// Where bank 2 begins depends on the size when the banks are halves: with
// the register unread, no unit is numbered; a fixed bank 1 keeps its own.
TEST(BankTest, UnreadSizeRefusesHalvesButNotAFixedBank1)
{
    EraseUnit unit{};
    Chip halves{.part = &kContinuedHalves, .product_id = 0xF01, .flash_size = 512 * KiB, .size_unread = true};
    EXPECT_EQ(find_unit(halves, 0x08000000, unit), UnitLookup::number_unknown);
    EXPECT_NE(std::string(unit_refusal(halves, 0x08000000)).find("flash-size register"), std::string::npos);
    Chip fixed{.part = &kContinuedFixed, .product_id = 0xF02, .flash_size = 1024 * KiB, .size_unread = true};
    EXPECT_EQ(find_unit(fixed, 0x08000000, unit), UnitLookup::ok);
}

struct RefusalCase {
    const char* name;
    Chip chip;
    std::uint32_t address;
    const char* reason;   // a part of the line
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, SaysWhyNoNumberIsGiven)
{
    const RefusalCase& c = GetParam();
    EraseUnit unit{};
    EXPECT_NE(find_unit(c.chip, c.address, unit), UnitLookup::ok);
    EXPECT_NE(std::string(unit_refusal(c.chip, c.address)).find(c.reason), std::string::npos)
        << unit_refusal(c.chip, c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusalTest,
    testing::Values(RefusalCase{"unknown_id",
                                {.part = nullptr, .product_id = 0x999},
                                0x08000000,
                                "not in the parts table"},
                    RefusalCase{"f7_dual_bank_mode",
                                {.part = find_part(0x451),
                                 .product_id = 0x451,
                                 .flash_size = 2048 * KiB,
                                 .other_bank_mode = true},
                                0x08000000,
                                "dual-bank option"},
                    RefusalCase{"h7_bank2",
                                {.part = find_part(0x450), .product_id = 0x450, .flash_size = 2048 * KiB},
                                0x08100000,
                                "bank 2"},
                    RefusalCase{"l0_bank2",
                                {.part = find_part(0x447), .product_id = 0x447, .flash_size = 192 * KiB},
                                0x08018000,
                                "bank 2"},
                    RefusalCase{"f4_beyond",
                                {.part = find_part(0x413), .product_id = 0x413, .flash_size = 512 * KiB},
                                0x08080000,
                                "outside the flash"}),
    CaseName());

struct LayoutLineCase {
    const char* name;
    Chip chip;
    const char* line;
};

class LayoutLineTest : public testing::TestWithParam<LayoutLineCase> {};

TEST_P(LayoutLineTest, DescribesTheResolvedLayout)
{
    char line[96];
    describe_layout(GetParam().chip, line, sizeof line);
    EXPECT_STREQ(line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LayoutLineTest,
    testing::Values(
        LayoutLineCase{"f4_1m", chip_of(0x413, 1024 * KiB), "4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors"},
        LayoutLineCase{"f4_512k", chip_of(0x413, 512 * KiB), "4 x 16 KiB, 1 x 64 KiB, 3 x 128 KiB sectors"},
        LayoutLineCase{"f1_64k", chip_of(0x410, 64 * KiB), "64 x 1 KiB pages"},
        LayoutLineCase{"f7_2m", chip_of(0x451, 2048 * KiB), "4 x 32 KiB, 1 x 128 KiB, 7 x 256 KiB sectors"},
        LayoutLineCase{"l0_192k", chip_of(0x447, 192 * KiB), "1536 x 128 B pages in 2 banks"},
        LayoutLineCase{"h7_1m", chip_of(0x450, 1024 * KiB), "8 x 128 KiB sectors in 2 banks"},
        LayoutLineCase{"h7a3", chip_of(0x480, 2048 * KiB), "256 x 8 KiB sectors in 2 banks"},
        LayoutLineCase{"f42x_2m", chip_of(0x419, 2048 * KiB),
                       "2 banks of 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors"},
        LayoutLineCase{"layout_not_given", chip_of(0x482, 2048 * KiB), "unknown"},
        LayoutLineCase{"f7_dual_bank_mode",
                       {.part = find_part(0x451),
                        .product_id = 0x451,
                        .flash_size = 2048 * KiB,
                        .other_bank_mode = true},
                       "unknown"},
        LayoutLineCase{"unknown_id", {.part = nullptr, .product_id = 0x999}, "unknown"}),
    CaseName());

TEST(LayoutLineTest, StaysWithinASmallBuffer)
{
    char line[12];
    std::memset(line, '#', sizeof line);
    describe_layout(chip_of(0x413, 1024 * KiB), line, 10);
    EXPECT_STREQ(line, "4 x 16 Ki");
    EXPECT_EQ(line[10], '#');
}

// A Windows console in its usual code page shows anything beyond ASCII as
// other characters: every layout line of the table is plain ASCII.
TEST(LayoutLineTest, PlainAsciiForEveryPart)
{
    for (std::size_t i = 0; i < part_count(); ++i) {
        const Part& part = part_at(i);
        char line[96];
        describe_layout({.part = &part, .product_id = part.product_id, .flash_size = part.flash_size}, line,
                        sizeof line);
        for (const char* c = line; *c != '\0'; ++c)
            ASSERT_LT(static_cast<unsigned char>(*c), 128u) << std::hex << part.product_id << ": " << line;
    }
}

// Every entry of the table holds together: one entry per ID, a name, an
// erased value the families have, and a layout that fills its bank exactly.
TEST(PartsTableTest, EveryEntryHoldsTogether)
{
    std::set<std::uint16_t> ids;
    for (std::size_t i = 0; i < part_count(); ++i) {
        const Part& part = part_at(i);
        SCOPED_TRACE(part.name);
        EXPECT_TRUE(ids.insert(part.product_id).second) << "listed twice";
        EXPECT_EQ(find_part(part.product_id), &part);
        EXPECT_GT(std::strlen(part.name), 0u);
        EXPECT_TRUE(part.erased_value == 0xFF || part.erased_value == 0x00);
        EXPECT_EQ(part.bank_size == 0, part.bank2 == Bank2Numbering::single_bank);
        if (!part.layout_known)
            continue;
        std::uint32_t layout = 0;
        for (std::size_t r = 0; r < kMaxUnitRuns && part.units[r].count != 0; ++r) {
            layout += part.units[r].count * part.units[r].size;
            EXPECT_GT(part.unit_erase_max_ms[r], 0u);
        }
        EXPECT_EQ(layout, part.bank_size != 0 ? part.bank_size : part.flash_size);
        EXPECT_GT(part.option_size, 0u);
    }
    EXPECT_EQ(find_part(0x999), nullptr);
}

}   // namespace
