#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "image/memory_image.h"
#include "tests/support/case_name.h"
#include "tests/support/program_state.h"

namespace {

struct Store {
    std::uint32_t address;
    std::uint8_t value;
};

struct StoreCase {
    const char* name;
    std::vector<Store> stores;
    AddressRange program;
    AddressRange options;
    // Where the last store must be found: in flash, in the option block, or nowhere.
    enum { flash, option_block, dropped } last_lands;
};

class StoreByte : public testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(StoreByte, KeepsRangesAndPlacesTheByte)
{
    const StoreCase& c = GetParam();
    for (const Store& s : c.stores)
        store_byte(s.address, s.value);

    EXPECT_EQ(memory_image.program_range.low, c.program.low);
    EXPECT_EQ(memory_image.program_range.high, c.program.high);
    EXPECT_EQ(memory_image.option_range.low, c.options.low);
    EXPECT_EQ(memory_image.option_range.high, c.options.high);

    const Store& last = c.stores.back();
    switch (c.last_lands) {
    case StoreCase::flash:
        EXPECT_EQ(memory_image.flash[last.address - kFlashBase], last.value);
        break;
    case StoreCase::option_block:
        ASSERT_GE(last.address, memory_image.option_range.low);
        ASSERT_LT(last.address - memory_image.option_range.low, kOptionBlockSize);
        EXPECT_EQ(memory_image.option_block[last.address - memory_image.option_range.low], last.value);
        break;
    case StoreCase::dropped:
        EXPECT_EQ(std::count(std::begin(memory_image.option_block), std::end(memory_image.option_block),
                             last.value),
                  0);
        EXPECT_EQ(std::count(std::begin(memory_image.flash), std::end(memory_image.flash), last.value), 0);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, StoreByte,
    testing::Values(
        StoreCase{"FlashFirstByte", {{0x08000000, 0x11}}, {0x08000000, 0x08000000}, {}, StoreCase::flash},
        StoreCase{"FlashLastByte", {{0x081FFFFF, 0x22}}, {0x081FFFFF, 0x081FFFFF}, {}, StoreCase::flash},
        StoreCase{"BelowFlash", {{0x07FFFFFF, 0x33}}, {}, {}, StoreCase::dropped},
        StoreCase{"AboveFlash", {{0x08200000, 0x44}}, {}, {}, StoreCase::dropped},
        StoreCase{"AddressZero", {{0x00000000, 0x45}}, {}, {}, StoreCase::dropped},
        StoreCase{"RangeGrowsBothWays",
                  {{0x08000010, 1}, {0x08000005, 2}, {0x08000020, 3}, {0x08000008, 0x46}},
                  {0x08000005, 0x08000020},
                  {},
                  StoreCase::flash},
        StoreCase{"LaterByteOverwrites",
                  {{0x08000100, 0x01}, {0x08000100, 0x47}},
                  {0x08000100, 0x08000100},
                  {},
                  StoreCase::flash},
        StoreCase{"BelowOptionWindow", {{0x1FF7FFFF, 0x55}}, {}, {}, StoreCase::dropped},
        StoreCase{
            "OptionWindowLow", {{0x1FF80000, 0x56}}, {}, {0x1FF80000, 0x1FF80000}, StoreCase::option_block},
        StoreCase{
            "OptionWindowHigh", {{0x1FFFFFFF, 0x57}}, {}, {0x1FFFFFFF, 0x1FFFFFFF}, StoreCase::option_block},
        StoreCase{"AboveOptionWindowFirst", {{0x20000000, 0x58}}, {}, {}, StoreCase::dropped},
        // The first byte accepted fixes the base; one below it is lost even
        // though it lies in the window.
        StoreCase{"BelowBase",
                  {{0x1FFFF800, 0x5A}, {0x1FFFF7FF, 0x61}},
                  {},
                  {0x1FFFF800, 0x1FFFF800},
                  StoreCase::dropped},
        StoreCase{"BasePlus127",
                  {{0x1FFFF800, 0x5A}, {0x1FFFF87F, 0x62}},
                  {},
                  {0x1FFFF800, 0x1FFFF87F},
                  StoreCase::option_block},
        StoreCase{"BasePlus128",
                  {{0x1FFFF800, 0x5A}, {0x1FFFF880, 0x63}},
                  {},
                  {0x1FFFF800, 0x1FFFF800},
                  StoreCase::dropped},
        StoreCase{"HighOnlyRises",
                  {{0x1FFFF800, 0x5A}, {0x1FFFF810, 1}, {0x1FFFF804, 0x64}},
                  {},
                  {0x1FFFF800, 0x1FFFF810},
                  StoreCase::option_block},
        // The block's 128 addresses count from its base and end with the
        // window: above it lies RAM, and a byte there is no option byte.
        StoreCase{"BlockEndsWithTheWindow",
                  {{0x1FFFFFF0, 0x5A}, {0x1FFFFFFF, 0x65}},
                  {},
                  {0x1FFFFFF0, 0x1FFFFFFF},
                  StoreCase::option_block},
        StoreCase{"BlockStopsAtTheWindowEnd",
                  {{0x1FFFFFF0, 0x5A}, {0x20000000, 0x66}},
                  {},
                  {0x1FFFFFF0, 0x1FFFFFF0},
                  StoreCase::dropped},
        StoreCase{"BlockEndPastWindow",
                  {{0x1FFFFFF0, 0x5A}, {0x2000006F, 0x67}},
                  {},
                  {0x1FFFFFF0, 0x1FFFFFF0},
                  StoreCase::dropped},
        // Flash bytes never touch the option block and the other way round.
        StoreCase{"BothKinds",
                  {{0x1FFFF800, 0x5A}, {0x08000000, 0x67}},
                  {0x08000000, 0x08000000},
                  {0x1FFFF800, 0x1FFFF800},
                  StoreCase::flash}),
    CaseName());

TEST(StoreByteOptionBlock, OffsetsCountFromTheBase)
{
    reset_program_state();
    store_byte(0x1FFFF804, 0xA1);
    store_byte(0x1FFFF805, 0xA2);
    store_byte(0x1FFFF883, 0xA3);
    EXPECT_EQ(memory_image.option_block[0], 0xA1);
    EXPECT_EQ(memory_image.option_block[1], 0xA2);
    EXPECT_EQ(memory_image.option_block[127], 0xA3);
    EXPECT_EQ(memory_image.option_range.high, 0x1FFFF883u);
}

// Option bytes that run on from the window's end into RAM: the block ends at
// 0x1FFFFFFF, and the rest is listed as not written rather than taken for
// option bytes.
TEST(StoreByteOptionBlock, EndsWithTheWindow)
{
    reset_program_state();
    std::uint8_t bytes[32];
    for (std::uint8_t i = 0; i < 32; ++i)
        bytes[i] = i;
    store_bytes(0x1FFFFFF0, bytes, sizeof bytes);
    EXPECT_EQ(memory_image.option_range.low, 0x1FFFFFF0u);
    EXPECT_EQ(memory_image.option_range.high, 0x1FFFFFFFu);
    EXPECT_EQ(memory_image.option_block[15], 15);
    EXPECT_EQ(memory_image.option_block[16], 0);
    ASSERT_EQ(memory_image.dropped.count, 1u);
    EXPECT_EQ(memory_image.dropped.ranges[0].low, 0x20000000u);
    EXPECT_EQ(memory_image.dropped.ranges[0].high, 0x2000000Fu);
}

// Which bytes a file gave decides which blocks a -e write sends and which
// bytes of them go out as the erased value; a byte that was never given
// must not count, even where a file gave its neighbours or the value 0.
TEST(LoadedBytes, MarkExactlyWhatFilesGave)
{
    reset_program_state();
    const std::vector<std::uint8_t> run(0x203, 0x00);
    store_bytes(0x080000FF, run.data(), static_cast<std::uint32_t>(run.size()));   // 0x080000FF-0x08000301
    store_byte(0x081FFFFF, 0x00);
    store_byte(0x08200000, 0x11);   // above the image: marks nothing

    EXPECT_FALSE(byte_loaded(0x080000FE));
    EXPECT_TRUE(byte_loaded(0x080000FF));
    EXPECT_TRUE(byte_loaded(0x08000301));
    EXPECT_FALSE(byte_loaded(0x08000302));
    EXPECT_TRUE(byte_loaded(0x081FFFFF));
    EXPECT_FALSE(byte_loaded(0x08200000));

    for (std::uint32_t block : {0x08000000u, 0x08000100u, 0x08000200u, 0x08000300u, 0x081FFF00u})
        EXPECT_TRUE(block_loaded(block + 0x80, 256)) << std::hex << block;
    for (std::uint32_t block : {0x08000400u, 0x081FFE00u, 0x08200000u, 0x07FFFF00u})
        EXPECT_FALSE(block_loaded(block, 256)) << std::hex << block;
    // 128-byte blocks: the first half of the first block holds nothing.
    EXPECT_FALSE(block_loaded(0x08000000, 128));
    EXPECT_FALSE(block_loaded(0x0800007F, 128));
    EXPECT_TRUE(block_loaded(0x08000080, 128));
    EXPECT_TRUE(block_loaded(0x08000300, 128));
    EXPECT_FALSE(block_loaded(0x08000380, 128));
    // Ranges of any length and start: a run of marks, and the bytes beside it.
    EXPECT_TRUE(range_loaded(0x080000FF, 1));
    EXPECT_FALSE(range_loaded(0x08000000, 0xFF));
    EXPECT_TRUE(range_loaded(0x08000001, 0xFF));
    EXPECT_FALSE(range_loaded(0x08000302, 0x1FF000));
    EXPECT_TRUE(range_loaded(0x08000302, 0x1FFD00));   // reaches 0x081FFFFF
    EXPECT_FALSE(range_loaded(0x081FFFFF + 1, 0x1000));

    fill_unloaded(0xFF, 256);
    EXPECT_EQ(memory_image.flash[0xFE], 0xFF);    // unloaded, in a loaded block
    EXPECT_EQ(memory_image.flash[0xFF], 0x00);    // loaded as 0x00
    EXPECT_EQ(memory_image.flash[0x302], 0xFF);   // the rest of the last block
    EXPECT_EQ(memory_image.flash[0x3FF], 0xFF);
    EXPECT_EQ(memory_image.flash[0x400], 0x00);   // a block no file touched stays as it was
    EXPECT_EQ(memory_image.flash[0x1FFFFE], 0xFF);

    // In 128-byte blocks, a block of the 256 that holds no loaded byte is left alone.
    memory_image.flash[0x10] = 0xAB;
    memory_image.flash[0x390] = 0xAB;
    fill_unloaded(0x00, 128);
    EXPECT_EQ(memory_image.flash[0x10], 0xAB);
    EXPECT_EQ(memory_image.flash[0x390], 0xAB);
    EXPECT_EQ(memory_image.flash[0xFE], 0x00);
    EXPECT_EQ(memory_image.flash[0x302], 0x00);
}

}   // namespace
