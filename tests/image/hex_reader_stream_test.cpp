// The reader takes the file in large blocks: lines that cross a block's end,
// line pieces that cross it, and a read that fails partway through must come
// out exactly as a line-by-line reader gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/types.h>

#include "image/memory_image.h"
#include "tests/image/hex_text.h"
#include "tests/support/line_ends.h"
#include "tests/support/program_state.h"

namespace {

using hex_text::intel;
using hex_text::load_text;

class HexStream : public testing::Test {
protected:
    void SetUp() override { reset_program_state(); }
    static std::uint8_t flash_at(std::uint32_t offset) { return memory_image.flash[offset]; }
};

// 16-byte records from 0x08000000, each byte the low 8 bits of its offset
// plus a seed, enough of them to cross several 32 KiB blocks at every phase.
std::string records(unsigned count, unsigned seed)
{
    std::string text = intel("020000040800");
    for (unsigned r = 0; r < count; ++r) {
        std::string body = "10" + hex_text::hex_byte(r * 16 >> 8) + hex_text::hex_byte(r * 16) + "00";
        for (unsigned i = 0; i < 16; ++i)
            body += hex_text::hex_byte(r * 16 + i + seed);
        text += intel(body);
    }
    return text;
}

TEST_F(HexStream, RecordsAcrossBlockEndsLoadWhole)
{
    // Leading blank lines of 1 to 43 characters move every record across
    // the block ends at a different place.
    for (unsigned shift = 1; shift < 44; shift += 7) {
        reset_program_state();
        const std::string text = std::string(shift - 1, '\t') + "\n" + records(3000, shift);
        ASSERT_GT(text.size(), 4u * 32768);
        ASSERT_EQ(load_text(text), 0) << "shift " << shift;
        for (unsigned offset = 0; offset < 3000 * 16; ++offset)
            ASSERT_EQ(flash_at(offset), static_cast<std::uint8_t>(offset + shift)) << "offset " << offset;
        EXPECT_EQ(memory_image.program_range.high, kFlashBase + 3000 * 16 - 1);
    }
}

TEST_F(HexStream, LongLinesAcrossABlockEndAreOneLineEach)
{
    // A record padded with tabs to 598 characters and a CR LF is one line,
    // as long as a line may be; one more character makes it a format error
    // at its own line number, not pieces read as lines. The long line starts
    // 300 characters before the first block ends.
    for (std::size_t length : {std::size_t{598}, std::size_t{599}}) {
        reset_program_state();
        std::string text = records(0, 0);
        long lines = 1;
        while (text.size() < 32768 - 300) {
            const std::size_t room = 32768 - 300 - text.size();
            text += std::string((room < 100 ? room : 100) - 1, '\t') + "\n";
            ++lines;
        }
        text += ":0100000055AA" + std::string(length - 13, '\t') + "\r\n";
        text += intel("0100010066");
        text += ":0100020077FF\n";   // wrong checksum
        if (length == 598) {
            // The long line, the good record, then the bad one.
            EXPECT_EQ(load_text(text), lines + 3);
            EXPECT_EQ(hex_fault.kind, HexFaultKind::checksum);
            EXPECT_EQ(flash_at(1), 0x66);
        } else {
            EXPECT_EQ(load_text(text), lines + 1);
            EXPECT_EQ(hex_fault.kind, HexFaultKind::line_too_long);
        }
    }
}

TEST_F(HexStream, LineEndsAcrossBlockEndsCountOnce)
{
    // A CR LF whose CR ends a block is one line end, not a lone CR and an
    // empty line; a lone CR that ends a block ends its line. Leading blank
    // lines of 1 to 45 characters put every character of a record, its line
    // end included, at the end of the first block.
    for (const std::string line_end : {"\r\n", "\r"}) {
        for (unsigned shift = 1; shift <= 45; ++shift) {
            reset_program_state();
            const std::string text = with_line_ends(
                std::string(shift - 1, '\t') + "\n" + records(1000, shift) + ":014000005500\n", line_end);
            ASSERT_GT(text.size(), 32768u);
            const std::string label =
                (line_end == "\r" ? "CR, shift " : "CR LF, shift ") + std::to_string(shift);
            // The blank line, the base record, the data records, the bad one.
            ASSERT_EQ(load_text(text), 1 + 1 + 1000 + 1) << label;
            for (unsigned offset = 0; offset < 1000 * 16; ++offset)
                ASSERT_EQ(flash_at(offset), static_cast<std::uint8_t>(offset + shift)) << label;
        }
    }
}

// A stream that gives its text up to a point and then fails, as a file on a
// disk with a bad sector or an unplugged USB stick does.
struct FailingSource {
    std::string text;
    std::size_t given = 0;
    std::size_t fail_at = 0;
};

ssize_t read_until_failure(void* cookie, char* buffer, std::size_t size)
{
    auto* source = static_cast<FailingSource*>(cookie);
    if (source->given >= source->fail_at)
        return -1;
    std::size_t n = source->fail_at - source->given;
    if (n > size)
        n = size;
    std::memcpy(buffer, source->text.data() + source->given, n);
    source->given += n;
    return static_cast<ssize_t>(n);
}

TEST_F(HexStream, AReadErrorPartwayIsAnErrorAndKeepsTheLinesBeforeIt)
{
    for (std::size_t fail_at : {std::size_t{100}, std::size_t{40000}, std::size_t{70001}}) {
        reset_program_state();
        FailingSource source{records(3000, 0), 0, fail_at};
        cookie_io_functions_t functions{read_until_failure, nullptr, nullptr, nullptr};
        FILE* stream = fopencookie(&source, "r", functions);
        ASSERT_NE(stream, nullptr);
        EXPECT_LT(load_hex_file(stream), 0) << "failing at " << fail_at;
        std::fclose(stream);
        // Each whole record before the failure is in the image.
        const std::size_t whole_records = (fail_at - 16) / 44;
        for (std::size_t offset = 0; offset < whole_records * 16; ++offset)
            ASSERT_EQ(flash_at(static_cast<std::uint32_t>(offset)), static_cast<std::uint8_t>(offset))
                << "failing at " << fail_at << ", offset " << offset;
    }
}

}   // namespace

namespace {

// A FIFO fed with NUL lines after a few records, each line ignored as one
// of control characters, to end_at; or, with a record every 12 MiB of them,
// a long file whose records come all along. Without line ends, as from
// /dev/zero, the NULs make one line too long for the line buffer.
struct ZeroSource {
    std::string head;
    std::size_t given = 0;
    std::size_t record_every = 0;   // 0: none after the head
    std::size_t end_at = 0;         // 0: never
    bool line_ends = true;          // an LF after every 255 NULs
};

ssize_t read_zeros(void* cookie, char* buffer, std::size_t size)
{
    auto* source = static_cast<ZeroSource*>(cookie);
    if (source->end_at != 0 && source->given >= source->end_at)
        return 0;
    if (source->given < source->head.size()) {
        const std::size_t n = std::min(size, source->head.size() - source->given);
        std::memcpy(buffer, source->head.data() + source->given, n);
        source->given += n;
        return static_cast<ssize_t>(n);
    }
    const std::string record = "\n:0100000055AA\n";
    std::size_t n = std::min<std::size_t>(size, 4096);
    std::memset(buffer, 0, n);
    for (std::size_t i = 255; source->line_ends && i < n; i += 256)
        buffer[i] = '\n';
    if (source->record_every != 0 &&
        source->given / source->record_every != (source->given + n) / source->record_every) {
        std::memcpy(buffer, record.data(), record.size());
        n = record.size();
    }
    source->given += n;
    return static_cast<ssize_t>(n);
}

long load_zeros(ZeroSource& source)
{
    cookie_io_functions_t functions{read_zeros, nullptr, nullptr, nullptr};
    FILE* stream = fopencookie(&source, "r", functions);
    if (stream == nullptr)
        return -1000;
    const long result = load_hex_file(stream);
    std::fclose(stream);
    return result;
}

TEST_F(HexStream, SixteenMebibytesWithoutARecordAreAFormatError)
{
    // Ended after 64 MiB only so that a reader without the bound fails here rather than hangs.
    ZeroSource source{.head = intel("020000040800") + intel("0100000055"), .end_at = 64u << 20};
    const long line = load_zeros(source);
    EXPECT_GT(line, 2);
    EXPECT_EQ(hex_fault.kind, HexFaultKind::no_records);
    // Read up to the limit and a block or two beyond, not on and on.
    EXPECT_GE(source.given, kMaxBytesWithoutRecord);
    EXPECT_LT(source.given, kMaxBytesWithoutRecord + (1u << 16));
    EXPECT_EQ(flash_at(0), 0x55);
}

TEST_F(HexStream, DevZeroIsALineTooLong)
{
    ZeroSource source{
        .head = intel("020000040800") + intel("0100000055"), .end_at = 64u << 20, .line_ends = false};
    EXPECT_EQ(load_zeros(source), 3);
    EXPECT_EQ(hex_fault.kind, HexFaultKind::line_too_long);
    EXPECT_LT(source.given, 1u << 16);
}

TEST_F(HexStream, RecordsThatComeAllAlongKeepALongInputGoing)
{
    ZeroSource source{.head = intel("020000040800"), .record_every = 12u << 20, .end_at = 40u << 20};
    EXPECT_EQ(load_zeros(source), 0);
    EXPECT_EQ(flash_at(0), 0x55);
}

}   // namespace
