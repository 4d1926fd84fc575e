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
    BankOption option = BankOption::none;   // what the dual-bank option was found to say
};

class UnitTest : public testing::TestWithParam<UnitCase> {};

TEST_P(UnitTest, FindsTheUnitAndItsNumber)
{
    const UnitCase& c = GetParam();
    EraseUnit unit{};
    Chip chip = chip_of(c.product_id, c.flash_size);
    chip.bank_option = c.option;
    ASSERT_EQ(find_unit(chip, c.address, unit), c.lookup);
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
        // With 1 MiB, bank 2 still starts at 0x08100000 (FLASH_BANK2_BASE): between the banks is no flash.
        UnitCase{"h7_1m_between_banks", 0x450, 1024 * KiB, 0x08080000, outside},
        UnitCase{"h7_1m_between_banks_last", 0x450, 1024 * KiB, 0x080FFFFF, outside},
        UnitCase{"h7_1m_bank2_first", 0x450, 1024 * KiB, 0x08100000, unknown},
        UnitCase{"h7_1m_bank2_last", 0x450, 1024 * KiB, 0x0817FFFF, unknown},
        UnitCase{"h7_1m_beyond", 0x450, 1024 * KiB, 0x08180000, outside},
        // The H750 and H7B0 answer the H743's and H7A3's IDs: 128 KiB in one bank.
        UnitCase{"h750_only_sector", 0x450, 128 * KiB, 0x0801FFFF, ok, 0x08000000, 128 * KiB, 0},
        UnitCase{"h750_beyond", 0x450, 128 * KiB, 0x08020000, outside},
        UnitCase{"h7b0_last", 0x480, 128 * KiB, 0x0801FFFF, ok, 0x0801E000, 8 * KiB, 15},
        // F1 XL: bank 1 keeps 512 KiB on the 768 KiB parts.
        UnitCase{"f1xl_bank1_last", 0x430, 768 * KiB, 0x0807FFFF, ok, 0x0807F800, 2 * KiB, 255},
        UnitCase{"f1xl_bank2_first", 0x430, 768 * KiB, 0x08080000, unknown},
        UnitCase{"f1xl_beyond", 0x430, 768 * KiB, 0x080C0000, outside},
        // F42x: bank 1's sectors 0-11 on 2 MiB, DB1M or not; on 1 MiB DB1M
        // clear makes one bank of sectors 0-11, set two banks of 512 KiB.
        UnitCase{"f42x_bank1_last", 0x419, 2048 * KiB, 0x080FFFFF, ok, 0x080E0000, 128 * KiB, 11},
        UnitCase{"f42x_bank2_first", 0x419, 2048 * KiB, 0x08100000, unknown},
        UnitCase{"f42x_1m_dual_sector7", 0x419, 1024 * KiB, 0x0807FFFF, ok, 0x08060000, 128 * KiB, 7,
                 BankOption::as_table},
        UnitCase{"f42x_1m_dual_upper_half", 0x419, 1024 * KiB, 0x08080000, unknown, 0, 0, 0, BankOption::as_table},
        UnitCase{"f42x_1m_single_sector8", 0x419, 1024 * KiB, 0x08080000, ok, 0x08080000, 128 * KiB, 8,
                 BankOption::other_mode},
        UnitCase{"f42x_1m_single_last", 0x419, 1024 * KiB, 0x080FFFFF, ok, 0x080E0000, 128 * KiB, 11,
                 BankOption::other_mode},
        UnitCase{"f42x_1m_single_beyond", 0x419, 1024 * KiB, 0x08100000, outside, 0, 0, 0, BankOption::other_mode},
        UnitCase{"f42x_1m_unread_sector7", 0x419, 1024 * KiB, 0x0807FFFF, ok, 0x08060000, 128 * KiB, 7,
                 BankOption::unread},
        UnitCase{"f42x_1m_unread_upper_half", 0x419, 1024 * KiB, 0x08080000, unknown, 0, 0, 0, BankOption::unread},
        UnitCase{"f42x_512k_last", 0x419, 512 * KiB, 0x0807FFFF, ok, 0x08060000, 128 * KiB, 7},
        UnitCase{"f42x_512k_beyond", 0x419, 512 * KiB, 0x08080000, outside},
        // F410: five sectors; F413: sixteen.
        UnitCase{"f410_last", 0x458, 128 * KiB, 0x0801FFFF, ok, 0x08010000, 64 * KiB, 4},
        UnitCase{"f413_last", 0x463, 1536 * KiB, 0x0817FFFF, ok, 0x08160000, 128 * KiB, 15},
        // L1: 256-byte pages.
        UnitCase{"l1_last", 0x427, 256 * KiB, 0x0803FFFF, ok, 0x0803FF00, 256, 1023},
        // WB: 4 KiB pages.
        UnitCase{"wb_last", 0x495, 1024 * KiB, 0x080FFFFF, ok, 0x080FF000, 4 * KiB, 255}),
    CaseName());

// The bank rules on parts of the test's own: bank 2's first number as the
// table stores it (not bank 1's count carried on), with bank 1 either half
// of the flash or of a fixed size.
constexpr Part kNumberedHalves = {.product_id = 0xF01,
                                  .name = "halves",
                                  .layout_known = true,
                                  .flash_size = 512 * KiB,
                                  .flash_size_register = 0x1FFF0000,
                                  .units = {{128, 2 * KiB}},
                                  .unit_erase_max_ms = {25},
                                  .bank_size = 256 * KiB,
                                  .bank2 = Bank2Numbering::numbered,
                                  .erased_value = 0xFF,
                                  .option_address = 0x1FFF8000,
                                  .option_size = 16,
                                  .bank2_first_number = 256};
constexpr Part kNumberedFixed = {.product_id = 0xF02,
                                 .name = "fixed",
                                 .layout_known = true,
                                 .flash_size = 1024 * KiB,
                                 .flash_size_register = 0x1FFF0000,
                                 .units = {{256, 2 * KiB}},
                                 .unit_erase_max_ms = {40},
                                 .bank_size = 512 * KiB,
                                 .bank2 = Bank2Numbering::numbered,
                                 .erased_value = 0xFF,
                                 .option_address = 0x1FFF8000,
                                 .option_size = 16,
                                 .bank1_fixed = true,
                                 .bank2_first_number = 512};

TEST(BankTest, NumbersBank2FromItsStoredFirstNumber)
{
    EraseUnit unit{};
    const Chip halves{.part = &kNumberedHalves, .product_id = 0xF01, .flash_size = 256 * KiB};
    ASSERT_EQ(find_unit(halves, 0x0801FFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.number, 63);
    ASSERT_EQ(find_unit(halves, 0x08020000, unit), UnitLookup::ok);   // bank 2 of a 256 KiB part
    EXPECT_EQ(unit.address, 0x08020000u);
    EXPECT_EQ(unit.number, 256);
    ASSERT_EQ(find_unit(halves, 0x0803FFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.number, 319);

    const Chip fixed{.part = &kNumberedFixed, .product_id = 0xF02, .flash_size = 768 * KiB};
    ASSERT_EQ(find_unit(fixed, 0x0807FFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.number, 255);
    ASSERT_EQ(find_unit(fixed, 0x08080000, unit), UnitLookup::ok);   // bank 1 stays 512 KiB
    EXPECT_EQ(unit.number, 512);
    ASSERT_EQ(find_unit(fixed, 0x080BFFFF, unit), UnitLookup::ok);
    EXPECT_EQ(unit.address, 0x080BF800u);
    EXPECT_EQ(unit.number, 639);
    EXPECT_EQ(find_unit(fixed, 0x080C0000, unit), UnitLookup::outside_flash);
}

// Where bank 2 begins depends on the size when the banks are halves: with
// the register unread, no unit is numbered; a fixed bank 1 keeps its own.
TEST(BankTest, UnreadSizeRefusesHalvesButNotAFixedBank1)
{
    EraseUnit unit{};
    Chip halves{.part = &kNumberedHalves, .product_id = 0xF01, .flash_size = 512 * KiB, .size_unread = true};
    EXPECT_EQ(find_unit(halves, 0x08000000, unit), UnitLookup::number_unknown);
    EXPECT_NE(std::string(unit_refusal(halves, 0x08000000)).find("flash-size register"), std::string::npos);
    Chip fixed{.part = &kNumberedFixed, .product_id = 0xF02, .flash_size = 1024 * KiB, .size_unread = true};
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
                                 .bank_option = BankOption::other_mode},
                                0x08000000,
                                "puts the flash in a layout"},
                    RefusalCase{"f7_option_unread",
                                {.part = find_part(0x451),
                                 .product_id = 0x451,
                                 .flash_size = 2048 * KiB,
                                 .bank_option = BankOption::unread},
                                0x08000000,
                                "dual-bank option could not be read"},
                    RefusalCase{"f42x_db1m_unread",
                                {.part = find_part(0x419),
                                 .product_id = 0x419,
                                 .flash_size = 1024 * KiB,
                                 .bank_option = BankOption::unread},
                                0x08080000,
                                "whether this is bank 2 depends on it"},
                    RefusalCase{"size_impossible",
                                {.part = find_part(0x450),
                                 .product_id = 0x450,
                                 .flash_size = 2048 * KiB,
                                 .size_unread = true,
                                 .size_impossible = true,
                                 .size_read = 4096 * KiB},
                                0x08000000,
                                "holds no size this part has"},
                    RefusalCase{"h7_1m_between_banks",
                                {.part = find_part(0x450), .product_id = 0x450, .flash_size = 1024 * KiB},
                                0x08080000,
                                "outside the flash"},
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
                        .bank_option = BankOption::other_mode},
                       "unknown"},
        LayoutLineCase{"f42x_1m_db1m_clear",
                       {.part = find_part(0x419),
                        .product_id = 0x419,
                        .flash_size = 1024 * KiB,
                        .bank_option = BankOption::other_mode},
                       "4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors"},
        LayoutLineCase{"f42x_1m_db1m_set",
                       {.part = find_part(0x419),
                        .product_id = 0x419,
                        .flash_size = 1024 * KiB,
                        .bank_option = BankOption::as_table},
                       "2 banks of 4 x 16 KiB, 1 x 64 KiB, 3 x 128 KiB sectors"},
        LayoutLineCase{"f42x_512k", chip_of(0x419, 512 * KiB), "4 x 16 KiB, 1 x 64 KiB, 3 x 128 KiB sectors"},
        LayoutLineCase{"h750", chip_of(0x450, 128 * KiB), "1 x 128 KiB sectors"},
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

// Where banks lie apart, the flash is two runs of addresses.
TEST(FlashRunsTest, SplitsWhereBank2LiesApart)
{
    const FlashRuns h7_1m = flash_runs(chip_of(0x450, 1024 * KiB));
    ASSERT_EQ(h7_1m.count, 2u);
    EXPECT_EQ(h7_1m.low[0], 0x08000000u);
    EXPECT_EQ(h7_1m.high[0], 0x0807FFFFu);
    EXPECT_EQ(h7_1m.low[1], 0x08100000u);
    EXPECT_EQ(h7_1m.high[1], 0x0817FFFFu);
    EXPECT_EQ(flash_end(chip_of(0x450, 1024 * KiB)), 0x08180000u);
    EXPECT_FALSE(in_flash(chip_of(0x450, 1024 * KiB), 0x080FFFFF));
    for (const Chip& chip : {chip_of(0x450, 2048 * KiB), chip_of(0x450, 128 * KiB), chip_of(0x413, 1024 * KiB)}) {
        const FlashRuns runs = flash_runs(chip);
        EXPECT_EQ(runs.count, 1u);
        EXPECT_EQ(runs.high[0], kFlashBase + chip.flash_size - 1);
    }
}

// -e's WRITE MEMORY blocks stay within the smallest erase unit.
TEST(WriteBlockTest, IsTheSmallestUnitBelow256Bytes)
{
    EXPECT_EQ(write_block_size(*find_part(0x447)), 128u);   // L0
    EXPECT_EQ(write_block_size(*find_part(0x457)), 128u);
    EXPECT_EQ(write_block_size(*find_part(0x437)), 256u);   // L1
    EXPECT_EQ(write_block_size(*find_part(0x413)), 256u);   // F4
}

// The F42x/43x keep a second option area, bank 2's, apart from the first.
TEST(OptionAreaTest, TakesEitherAreaButNotAcrossOrBeside)
{
    const Part& f42x = *find_part(0x419);
    EXPECT_TRUE(options_within(f42x, 0x1FFFC000, 0x1FFFC00F));
    EXPECT_TRUE(options_within(f42x, 0x1FFEC008, 0x1FFEC009));
    EXPECT_FALSE(options_within(f42x, 0x1FFEC000, 0x1FFFC00F));
    EXPECT_FALSE(options_within(f42x, 0x1FFEC00C, 0x1FFEC010));
    EXPECT_FALSE(options_within(*find_part(0x413), 0x1FFEC000, 0x1FFEC00F));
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
