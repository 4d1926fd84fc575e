#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "image/hex_reader.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"
#include "tests/image/hex_text.h"
#include "tests/support/program_state.h"

namespace {

// Runs write into a temporary stream and gives back what was written.
template <typename Write>
std::string written(Write write)
{
    FILE* file = std::tmpfile();
    if (file == nullptr)
        return "<no temporary file>";
    write(file);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::vector<std::uint8_t> counting_bytes(std::size_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::string dump(const std::vector<std::uint8_t>& data, std::uint32_t start, std::uint32_t record_size = 32)
{
    return written([&](FILE* f) {
        dump_hex(f, data.data(), static_cast<std::uint32_t>(data.size()), start, record_size);
    });
}

TEST(WriteHexRecord, DataRecord)
{
    const std::uint8_t data[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(written([&](FILE* f) { write_hex_record(f, data, 0x1234, 3, 0); }), ":03123400010203B1\n");
}

TEST(WriteHexRecord, EndOfFileRecord)
{
    EXPECT_EQ(written([](FILE* f) { write_hex_record(f, nullptr, 0, 0, 1); }), ":00000001FF\n");
}

TEST(WriteHexRecord, FullRecordOf255Bytes)
{
    const std::vector<std::uint8_t> data(255, 0xFF);
    const std::string line = written([&](FILE* f) { write_hex_record(f, data.data(), 0xFFFF, 255, 0); });
    ASSERT_EQ(line.size(), 1u + 2 * (1 + 2 + 1 + 255 + 1) + 1);
    EXPECT_EQ(line.substr(0, 9), ":FFFFFF00");
    // Sum FF + FF + FF + 00 + 255 * FF = 258 * 0xFF, low byte 0xFE: checksum 02.
    EXPECT_EQ(line.substr(line.size() - 3), "02\n");
    EXPECT_EQ(line.find_first_of("abcdef"), std::string::npos);
}

TEST(DumpHex, TwoRecordsFromFlashBase)
{
    EXPECT_EQ(dump(counting_bytes(64, 0x00), 0x08000000),
              ":020000040800F2\n"
              ":20000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FF0\n"
              ":20002000202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3FD0\n"
              ":00000001FF\n");
}

TEST(DumpHex, RecordAcrossPageBoundaryThenNewPage)
{
    EXPECT_EQ(dump(counting_bytes(64, 0x00), 0x0800FFF0),
              ":020000040800F2\n"
              ":20FFF000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F01\n"
              ":020000040801F1\n"
              ":20001000202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3FE0\n"
              ":00000001FF\n");
}

TEST(DumpHex, OneRecordAtPageEnd)
{
    EXPECT_EQ(dump(counting_bytes(32, 0xA0), 0x0801FFE0),
              ":020000040801F1\n"
              ":20FFE000A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF11\n"
              ":00000001FF\n");
}

TEST(DumpHex, ShortLastRecordAndRecordSize)
{
    EXPECT_EQ(dump(counting_bytes(5, 0x10), 0x20000000, 2), ":020000042000DA\n"
                                                            ":020000001011DD\n"
                                                            ":020002001213D7\n"
                                                            ":0100040014E7\n"
                                                            ":00000001FF\n");
}

TEST(DumpHex, NamesEveryNewPage)
{
    // Three pages: each gets its own extended linear address record, and only once.
    const std::string text = dump(std::vector<std::uint8_t>(0x20020, 0x5A), 0x0800FFE0);
    std::istringstream lines(text);
    std::vector<std::string> pages;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(":02000004", 0) == 0)
            pages.push_back(line);
    EXPECT_EQ(pages, (std::vector<std::string>{":020000040800F2", ":020000040801F1", ":020000040802F0"}));
}

struct RoundTripCase {
    std::uint32_t start;
    std::uint32_t count;
    std::uint32_t record_size;
};

class DumpReadBack : public testing::TestWithParam<RoundTripCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(DumpReadBack, GivesTheSameBytes)
{
    const RoundTripCase& c = GetParam();
    std::vector<std::uint8_t> data(c.count);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3 + (i >> 8));
    ASSERT_EQ(hex_text::load_text(dump(data, c.start, c.record_size)), 0);

    EXPECT_EQ(memory_image.program_range.low, c.start);
    EXPECT_EQ(memory_image.program_range.high, c.start + c.count - 1);
    const std::vector<std::uint8_t> loaded(memory_image.flash + (c.start - kFlashBase),
                                           memory_image.flash + (c.start - kFlashBase) + c.count);
    EXPECT_EQ(loaded, data);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DumpReadBack,
                         testing::Values(RoundTripCase{0x08000000, 64, 32}, RoundTripCase{0x0800FFF0, 64, 32},
                                         RoundTripCase{0x0800FF03, 1000, 32}, RoundTripCase{0x0801FFFF, 3, 1},
                                         RoundTripCase{0x0800FE11, 2000, 255},
                                         RoundTripCase{0x08000000, kFlashSize, 32}));

TEST(DumpReadBackOptions, OptionWindowGoesToTheOptionBlock)
{
    reset_program_state();
    const std::vector<std::uint8_t> data = counting_bytes(16, 0xE0);
    ASSERT_EQ(hex_text::load_text(dump(data, 0x1FFFF800)), 0);
    EXPECT_EQ(memory_image.option_range.low, 0x1FFFF800u);
    EXPECT_EQ(memory_image.option_range.high, 0x1FFFF80Fu);
    EXPECT_EQ(std::vector<std::uint8_t>(memory_image.option_block, memory_image.option_block + 16), data);
    EXPECT_EQ(memory_image.program_range.high, 0u);
}

}   // namespace
