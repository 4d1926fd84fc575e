#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/binary_reader.h"
#include "image/memory_image.h"
#include "tests/support/case_name.h"
#include "tests/support/program_state.h"

namespace {

using namespace std::string_literals;

struct BinaryCase {
    const char* name;
    std::string bytes;
    std::uint32_t address;
    BinaryFaultKind fault;
    AddressRange program = {};
    AddressRange options = {};
};

class BinaryLoad : public testing::TestWithParam<BinaryCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(BinaryLoad, StoresAtTheAddressOrRefuses)
{
    const BinaryCase& c = GetParam();
    std::string bytes = c.bytes;
    // fmemopen refuses an empty buffer: an empty file is a stream at its end.
    FILE* stream = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    const BinaryFault fault = load_binary_file(stream, c.address);
    std::fclose(stream);
    EXPECT_EQ(fault.kind, c.fault);
    EXPECT_EQ(memory_image.program_range.low, c.program.low);
    EXPECT_EQ(memory_image.program_range.high, c.program.high);
    EXPECT_EQ(memory_image.option_range.low, c.options.low);
    EXPECT_EQ(memory_image.option_range.high, c.options.high);
    if (c.fault == BinaryFaultKind::none && c.program.high != 0) {
        const char* stored = reinterpret_cast<const char*>(memory_image.flash) + (c.address - kFlashBase);
        EXPECT_EQ(std::string(stored, bytes.size()), bytes);
    }
}

std::string counting(std::size_t count)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 256));
    return bytes;
}

constexpr std::uint32_t kFlashHigh = kFlashBase + kFlashSize - 1;

INSTANTIATE_TEST_SUITE_P(
    Files, BinaryLoad,
    testing::Values(
        BinaryCase{"AtTheFlashBase",
                   counting(10000),
                   kFlashBase,
                   BinaryFaultKind::none,
                   {kFlashBase, kFlashBase + 9999}},
        BinaryCase{"AtAnOffset", counting(300), 0x08004000, BinaryFaultKind::none, {0x08004000, 0x0800412B}},
        BinaryCase{"FillsTheFlashExactly",
                   counting(kFlashSize),
                   kFlashBase,
                   BinaryFaultKind::none,
                   {kFlashBase, kFlashHigh}},
        BinaryCase{"EndsAtTheFlashEnd",
                   counting(4096),
                   kFlashHigh - 4095,
                   BinaryFaultKind::none,
                   {kFlashHigh - 4095, kFlashHigh}},
        BinaryCase{"OneBytePastTheFlash",
                   counting(4097),
                   kFlashHigh - 4095,
                   BinaryFaultKind::past_window,
                   {kFlashHigh - 4095, kFlashHigh}},
        BinaryCase{"LargerThanTheFlash",
                   counting(kFlashSize + 1),
                   kFlashBase,
                   BinaryFaultKind::past_window,
                   {kFlashBase, kFlashBase + 4096 * (kFlashSize / 4096 - 1) + 4095}},
        BinaryCase{"OptionBytes",
                   "\xA5\x5A\xFF\x00"s,
                   0x1FFFF800,
                   BinaryFaultKind::none,
                   {},
                   {0x1FFFF800, 0x1FFFF803}},
        BinaryCase{"PastTheOptionWindow", "\xA5\x5A", 0x1FFFFFFF, BinaryFaultKind::past_window},
        // Option bytes go as one block of 128 bytes: a file is that block or
        // part of it, else refused whole rather than written in part.
        BinaryCase{"WholeOptionBlock",
                   counting(128),
                   0x1FF80000,
                   BinaryFaultKind::none,
                   {},
                   {0x1FF80000, 0x1FF8007F}},
        BinaryCase{"PastTheOptionBlock", counting(129), 0x1FF80000, BinaryFaultKind::outside_option_block},
        BinaryCase{"OptionPageOfFourKiB", counting(4096), 0x1FF80000, BinaryFaultKind::outside_option_block},
        BinaryCase{"OptionSectorOfSixteenKiB", counting(16384), 0x1FFFC000,
                   BinaryFaultKind::outside_option_block},
        BinaryCase{"InRam", "\x01", 0x20000000, BinaryFaultKind::outside_windows},
        BinaryCase{"BelowTheFlash", "\x01", 0x07FFFFFF, BinaryFaultKind::outside_windows},
        BinaryCase{"Empty", "", kFlashBase, BinaryFaultKind::empty},
        BinaryCase{"ElfFile",
                   "\x7F"
                   "ELF\x01\x01\x01",
                   kFlashBase, BinaryFaultKind::elf},
        // A hex file misnamed: a whole record with the right checksum on the first line.
        BinaryCase{"IntelHexRecord", ":020000040800F2\r\n:0100000055AA\r\n", kFlashBase,
                   BinaryFaultKind::hex_text},
        BinaryCase{"SRecordHeader", "S00F000068656C6C6F202020202000003C\n", kFlashBase,
                   BinaryFaultKind::hex_text},
        BinaryCase{"OnlyARecord", ":00000001FF", kFlashBase, BinaryFaultKind::hex_text},
        // As editors save them: a byte-order mark, blank lines first, digits in lower case.
        BinaryCase{"ByteOrderMarkThenRecord", "\xEF\xBB\xBF:020000040800F2\r\n", kFlashBase,
                   BinaryFaultKind::hex_text},
        BinaryCase{"BlankLinesThenRecord", "\r\n\n \t\r\n:020000040800F2\n", kFlashBase,
                   BinaryFaultKind::hex_text},
        BinaryCase{"LowerCaseDigits", ":020000040800f2\n:0100000055aa\n", kFlashBase,
                   BinaryFaultKind::hex_text},
        BinaryCase{"LowerCaseSRecord", "S00f000068656c6c6f202020202000003c\n", kFlashBase,
                   BinaryFaultKind::hex_text},
        BinaryCase{"AllOfThem", "\xEF\xBB\xBF\n\n:020000040800f2\n", kFlashBase, BinaryFaultKind::hex_text},
        // Binary data that only look like the start of a record are data.
        BinaryCase{"ColonThenBytes",
                   ":0200000408\x00\xF2"s,
                   kFlashBase,
                   BinaryFaultKind::none,
                   {kFlashBase, kFlashBase + 12}},
        BinaryCase{"RecordWithBadChecksum",
                   ":020000040800F3\n",
                   kFlashBase,
                   BinaryFaultKind::none,
                   {kFlashBase, kFlashBase + 15}}),
    CaseName());

// Option bytes that an earlier file gave fix the block; a binary must fit in
// it, from its base to 127 bytes above.
TEST(BinaryLoadAfterOptionBytes, MustFitTheBlockAlreadyStarted)
{
    struct {
        std::uint32_t address;
        std::size_t size;
        BinaryFaultKind fault;
    } const cases[] = {
        {0x1FFFF800, 128, BinaryFaultKind::none},
        {0x1FFFF87C, 4, BinaryFaultKind::none},
        {0x1FFFF87D, 4, BinaryFaultKind::outside_option_block},
        {0x1FFFF7FC, 4, BinaryFaultKind::outside_option_block},
        {0x1FFFC000, 4, BinaryFaultKind::outside_option_block},
        // Wholly above the block: the room left in it must not wrap round.
        {0x1FFFF880, 4, BinaryFaultKind::outside_option_block},
        {0x1FFFFC00, 16, BinaryFaultKind::outside_option_block},
        {0x1FFFFFFF, 1, BinaryFaultKind::outside_option_block},
    };
    for (const auto& c : cases) {
        reset_program_state();
        store_byte(0x1FFFF800, 0xAA);
        std::string bytes = counting(c.size);
        FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(stream, nullptr);
        const BinaryFault fault = load_binary_file(stream, c.address);
        std::fclose(stream);
        EXPECT_EQ(fault.kind, c.fault) << std::hex << c.address;
        if (fault.kind == BinaryFaultKind::outside_option_block) {
            EXPECT_EQ(fault.base, 0x1FFFF800u) << std::hex << c.address;
            EXPECT_EQ(fault.limit, 0x1FFFF87Fu) << std::hex << c.address;
        }
        EXPECT_EQ(memory_image.dropped.count, 0u) << std::hex << c.address;
    }
}

}   // namespace
