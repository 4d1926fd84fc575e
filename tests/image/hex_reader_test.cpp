#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "tests/image/hex_text.h"
#include "tests/support/case_name.h"
#include "tests/support/line_ends.h"
#include "tests/support/program_state.h"

namespace {

using hex_text::intel;
using hex_text::load_text;
using hex_text::srec;

// ---------------------------------------------------------------------------
// read_hex_field

struct FieldCase {
    const char* text;
    int digits;
    std::uint8_t sum_before;
    bool ok;
    std::uint32_t value;
    std::uint8_t sum_after;   // checked only when ok
    int consumed;
};

class ReadHexField : public testing::TestWithParam<FieldCase> {};

TEST_P(ReadHexField, ValueSumAndCursor)
{
    const FieldCase& c = GetParam();
    const char* cursor = c.text;
    std::uint8_t sum = c.sum_before;
    std::uint32_t value = 0xDEADBEEF;
    const bool ok = read_hex_field(cursor, c.digits, sum, value);
    ASSERT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
    if (c.ok) {
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(sum, c.sum_after) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReadHexField,
    testing::Values(FieldCase{"1A", 2, 0x00, true, 0x1A, 0x1A, 2},
                    FieldCase{"0800", 4, 0x00, true, 0x0800, 0x08, 4},
                    FieldCase{"ABCDEF", 6, 0x00, true, 0xABCDEF, 0x67, 6},
                    FieldCase{"12345678", 8, 0x00, true, 0x12345678, 0x14, 8},
                    FieldCase{"FFFFFFFF", 8, 0x00, true, 0xFFFFFFFF, 0xFC, 8},
                    FieldCase{"FF", 2, 0x01, true, 0xFF, 0x00, 2},           // the sum wraps at 256
                    FieldCase{"0123456789", 2, 0x10, true, 0x01, 0x11, 2},   // only n characters are read
                    FieldCase{"1a", 2, 0x00, false, 0, 0, 2},                // lower case is not a digit
                    FieldCase{"g0", 2, 0x00, false, 0, 0, 1}, FieldCase{"12 4", 4, 0x00, false, 0, 0, 3},
                    FieldCase{"", 2, 0x00, false, 0, 0, 1},   // the terminator stops it
                    FieldCase{"0\n", 2, 0x00, false, 0, 0, 2}));

// ---------------------------------------------------------------------------
// load_hex_file: the result for whole files

struct LoadCase {
    const char* name;
    std::string text;
    long result;
};

class LoadHexFile : public testing::TestWithParam<LoadCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(LoadHexFile, Result)
{
    EXPECT_EQ(load_text(GetParam().text), GetParam().result);
}

const std::string kData = ":0100000055AA\n";   // one byte at offset 0

std::string long_line(std::size_t length, char fill)
{
    // A valid record padded to length characters before the line end;
    // characters after the checksum are not looked at.
    return ":0100000055AA" + std::string(length - 13, fill) + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadHexFile,
    testing::Values(
        LoadCase{"Empty", "", 0}, LoadCase{"EndOfFileOnly", ":00000001FF\n", 0},
        LoadCase{"EndOfFileWithOffset", ":00123401B9\n", 0}, LoadCase{"NoFinalLineEnd", ":0100000055AA", 0},
        LoadCase{"CrLfLineEnds", ":020000040800F2\r\n:0100000055AA\r\n:00000001FF\r\n", 0},
        LoadCase{"TextAfterChecksum", ":0100000055AA trailing text\n", 0},
        // But for another record, which would be dropped in silence.
        LoadCase{"TwoRecordsOnALine", ":04000000005000208C:0400040001020304F2\n", 1},
        LoadCase{"RecordAfterBlanks", kData + ":0100000055AA \t:0100010066\n", 2},
        LoadCase{"SRecordAfterRecord", ":0100000055AAS1060000010203F3\n", 1},
        LoadCase{"RecordAfterSRecord", "S1060000010203F3:0100000055AA\n", 1},
        LoadCase{"TextAfterBlanks", ":0100000055AA  ; first byte\n", 0},
        // A CR alone ends a line as LF and CR LF do, and counts as one: CR
        // CR LF is a line end and an empty line.
        LoadCase{"CrOnlyChecksumAtLine3", "\r:0100000055AA\r:0100000055AB\r" + kData, 3},
        LoadCase{"CrOnlyNoFinalLineEnd", ":0100000055AA\r:0100000055AB", 2},
        LoadCase{"MixedLineEnds", ":0100000055AA\n:0100000055AA\r\n:0100000055AA\r:0100000055AB\r", 4},
        LoadCase{"CrCrLf", ":0100000055AA\r\r\n:0100000055AB\r\r\n", 3},
        LoadCase{"CrThenTextIsALine", ":0100000055AA\rX\r", 2},
        LoadCase{"LowerCaseData", "\n:01000000ab54\n", 2},
        LoadCase{"LowerCaseChecksum", ":0100000055aa\n", 1}, LoadCase{"LeadingSpace", kData + " " + kData, 2},
        // A line of blanks holds no record to lose: skipped, as an empty one is.
        LoadCase{"SpacesOnly", kData + "   \n" + kData + " \t \r\n", 0},
        LoadCase{"NumberSign", "# a note\n", 1}, LoadCase{"Delete", "\x7F" + kData, 1},
        LoadCase{"LowerCaseS", "s1060000010203F3\n", 1},
        // Lines of nothing but blanks and control characters count and are ignored.
        LoadCase{"IgnoredLinesCounted", "\n\r\n\t \r\n\x01\x1A\x7F\n" + std::string("\0\0\n", 3) + "X\n", 6},
        // Anything else after such a character is a format error, not data
        // dropped in silence: a record indented with a tab, behind a NUL or
        // a UTF-8 no-break space, and text in bytes 128 to 255.
        LoadCase{"TabBeforeRecord", kData + "\t" + kData, 2},
        LoadCase{"NulBeforeRecord", std::string("\0", 1) + kData, 1},
        LoadCase{"EscapeBeforeRecord", "\x1B" + kData, 1},
        LoadCase{"NoBreakSpaceBeforeRecord", "\xC2\xA0" + kData, 1},
        LoadCase{"ControlThenText", "\n\x01 junk\n", 2}, LoadCase{"HighBytesOnly", "\n\xC3\xA9\n", 2},
        // A UTF-8 byte-order mark is skipped at the start of the file only.
        LoadCase{"ByteOrderMarkThenRecord", "\xEF\xBB\xBF" + kData, 0},
        LoadCase{"ByteOrderMarkThenBadRecord", "\xEF\xBB\xBF:0100000055AB\n", 1},
        LoadCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF\r\n" + kData, 0},
        LoadCase{"ByteOrderMarkOnLaterLine", kData + "\xEF\xBB\xBF" + kData, 2},
        LoadCase{"TypeAbove5", ":00000006FA\n", 1}, LoadCase{"TypeFF", intel("000000FF"), 1},
        LoadCase{"EndOfFileWithCount", intel("0100000100"), 1},
        LoadCase{"SegmentCountZero", intel("00000002"), 1},
        LoadCase{"SegmentCountFour", intel("0400000208000000"), 1},
        LoadCase{"LinearCountFour", intel("0400000408000000"), 1},
        LoadCase{"StartSegmentCountTwo", intel("020000031234"), 1},
        LoadCase{"StartLinearCountTwo", intel("020000051234"), 1},
        LoadCase{"StartSegment", intel("0400000312345678"), 0},
        LoadCase{"StartLinear", intel("0400000508000000"), 0},
        LoadCase{"SegmentFFFF", ":02000002FFFFFE\n", 0}, LoadCase{"LinearFFFF", ":02000004FFFFFC\n", 0},
        LoadCase{"BaseRecordWithOffset", intel("021234021000"), 0},
        LoadCase{"ChecksumAtLine3", "\n" + kData + ":0100000055AB\n" + kData, 3},
        LoadCase{"ShortDataRecord", ":0200000055\n", 1}, LoadCase{"MissingChecksum", ":0100000055\n", 1},
        LoadCase{"BadDigitInOffset", ":01000G0055AA\n", 1}, LoadCase{"ColonOnly", ":\n", 1},
        // S-records: S1, S2, S3 read and checked; any other kind skipped unchecked.
        LoadCase{"S1", "S1060000010203F3\n", 0}, LoadCase{"S1BadChecksum", "S1060000010203F4\n", 1},
        LoadCase{"S1LowerCase", "S1060000010203f3\n", 1}, LoadCase{"S1NoData", "S1030000FC\n", 0},
        LoadCase{"S1CountBelowAddress", "S1020000FD\n", 1}, LoadCase{"S2", srec('2', "060010000102"), 0},
        LoadCase{"S2NoData", "S204000000FB\n", 0}, LoadCase{"S2CountBelowAddress", "S203000000FC\n", 1},
        LoadCase{"S3NoData", "S30500000000FA\n", 0}, LoadCase{"S3CountBelowAddress", "S30400000000FB\n", 1},
        LoadCase{"S3AddressFFFFFFFF", "S306FFFFFFFF01FC\n", 0}, LoadCase{"S3Short", "S306FFFFFFFF01\n", 1},
        LoadCase{"S3BadCountDigit", "S3G6FFFFFFFF01FC\n", 1},
        LoadCase{"OtherKindsSkipped", "S0 header, not checked\nS5zz\nS6\nS7\nS8\nS9030000FC\n", 0},
        // A type that no one defines is no record to skip: an S3 whose
        // type digit was damaged would vanish.
        LoadCase{"S4Reserved", kData + "S4060000010203F3\n", 2}, LoadCase{"SX", "SX0500000000FA\n", 1},
        LoadCase{"BareS", kData + "S\n", 2}, LoadCase{"SThenCrLf", "S\r\n", 1},
        LoadCase{"SThenSpace", "S 0500000000FA\n", 1},
        LoadCase{"MixedKindsCounted", kData + "S1060000010203F3\n\nS1060000010203F0\n", 4},
        // A line holds up to 598 characters before its line end; a longer
        // one is a format error at its own line, not pieces read as lines.
        LoadCase{"Line598", long_line(598, 'X') + "X\n", 2},
        LoadCase{"Line599", kData + long_line(599, 'X') + "X\n", 2},
        LoadCase{"Line600", long_line(600, 'X'), 1},
        LoadCase{"Line598EndsInCr", long_line(598, 'X').replace(598, 1, "\r") + "X\r", 2},
        LoadCase{"Line599ThenCr", long_line(599, 'X').replace(599, 1, "\r") + "X\r", 1},
        LoadCase{"Line598ThenCrLf", long_line(598, 'X').replace(598, 1, "\r\n") + "X\n", 2},
        LoadCase{"Line598AtEndOfFile", long_line(598, 'X').substr(0, 598), 0},
        LoadCase{"Line599AtEndOfFile", long_line(599, 'X').substr(0, 599), 1},
        LoadCase{"LongBlankLine", kData + long_line(700, ' ').substr(13) + kData, 2},
        LoadCase{"LongTabTail", long_line(700, '\t') + kData, 1},
        LoadCase{"LongTabTailThenRecord", kData.substr(0, 13) + std::string(700, '\t') + kData, 1}),
    CaseName());

// A file cut short loads what it holds, and says it has no end-of-file
// record; an empty file holds no records to miss one after.
TEST(HexEndRecord, MissingOnlyWhereRecordsCameWithoutOne)
{
    const struct {
        std::string text;
        bool missing;
    } cases[] = {
        {kData, true},
        {kData + ":00000001FF\n", false},
        {":00000001FF\n" + kData, false},   // later records load, as the end record allows
        {"S1060000010203F3\nS9030000FC\n", false},
        {"S30500000000FA\nS70500000000FA\n", false},
        {"S204000000FB\nS804000000FB\n", false},
        {"S1060000010203F3\n", true},
        {"", false},
        {"\n\r\n", false},
    };
    for (const auto& c : cases) {
        reset_program_state();
        hex_end_missing = !c.missing;
        EXPECT_EQ(load_text(c.text), 0) << c.text;
        EXPECT_EQ(hex_end_missing, c.missing) << c.text;
    }
}

// ---------------------------------------------------------------------------
// load_hex_file: where the bytes go

class HexImage : public testing::Test {
protected:
    void SetUp() override { reset_program_state(); }

    static std::uint8_t flash_at(std::uint32_t address) { return memory_image.flash[address - kFlashBase]; }
    static AddressRange program() { return memory_image.program_range; }
};

TEST_F(HexImage, LinearBaseReachesFlash)
{
    ASSERT_EQ(load_text(":020000040800F2\n:0100000055AA\n"), 0);
    EXPECT_EQ(flash_at(0x08000000), 0x55);
    EXPECT_EQ(program().low, 0x08000000u);
    EXPECT_EQ(program().high, 0x08000000u);
}

TEST_F(HexImage, WithoutBaseDataAreDroppedAndTheFileLoads)
{
    ASSERT_EQ(load_text(":0100000055AA\n:00000001FF\n"), 0);
    EXPECT_EQ(program().high, 0u);
    EXPECT_EQ(memory_image.option_range.high, 0u);
}

TEST_F(HexImage, SegmentAndLinearBaseTogether)
{
    ASSERT_EQ(load_text(":020000040800F2\n:020000021000EC\n:0100000055AA\n"), 0);
    EXPECT_EQ(flash_at(0x08010000), 0x55);
    EXPECT_EQ(program().low, 0x08010000u);
    EXPECT_EQ(program().high, 0x08010000u);
}

TEST_F(HexImage, SegmentIsAddedToLinearBase)
{
    // 0x07FF0000 + 0x1000 * 16 = 0x08000000: the bases add, they do not replace.
    ASSERT_EQ(load_text(intel("0200000407FF") + intel("020000021000") + intel("01000800AB")), 0);
    EXPECT_EQ(flash_at(0x08000008), 0xAB);
}

TEST_F(HexImage, SegmentAndOffsetAdd)
{
    // 0x0001 * 16 + 0x0010 = 0x20: a carry, not a merge of bits.
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("020000020001") + intel("01001000AB")), 0);
    EXPECT_EQ(flash_at(0x08000020), 0xAB);
    EXPECT_EQ(program().low, 0x08000020u);
}

TEST_F(HexImage, StartAddressRecordsLeaveTheBases)
{
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("0400000312345678") + intel("0400000508001234") +
                        intel("0100000055")),
              0);
    EXPECT_EQ(flash_at(0x08000000), 0x55);
}

TEST_F(HexImage, BasesStayUntilSetAnew)
{
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("020000021000") + intel("0100000011") +
                        intel("0100010022") + intel("020000020000") + intel("0100000033")),
              0);
    EXPECT_EQ(flash_at(0x08010000), 0x11);
    EXPECT_EQ(flash_at(0x08010001), 0x22);
    EXPECT_EQ(flash_at(0x08000000), 0x33);
}

TEST_F(HexImage, BasesStartAtZeroInEveryFile)
{
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("020000021000")), 0);
    ASSERT_EQ(load_text(":0100000055AA\n"), 0);
    EXPECT_EQ(program().high, 0u);
}

TEST_F(HexImage, DataBytesInOrder)
{
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("04FFFC00DEADBEEF")), 0);
    EXPECT_EQ(flash_at(0x0800FFFC), 0xDE);
    EXPECT_EQ(flash_at(0x0800FFFD), 0xAD);
    EXPECT_EQ(flash_at(0x0800FFFE), 0xBE);
    EXPECT_EQ(flash_at(0x0800FFFF), 0xEF);
    EXPECT_EQ(program().low, 0x0800FFFCu);
    EXPECT_EQ(program().high, 0x0800FFFFu);
}

TEST_F(HexImage, RecordRunsLinearlyPastPageEnd)
{
    // Offset FFFF plus one: the address goes on in 32 bits into the next page.
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("02FFFF001122")), 0);
    EXPECT_EQ(flash_at(0x0800FFFF), 0x11);
    EXPECT_EQ(flash_at(0x08010000), 0x22);
}

TEST_F(HexImage, DataAfterEndOfFileRecordLoad)
{
    ASSERT_EQ(load_text(":020000040800F2\n:00000001FF\n:0100000055AA\n"), 0);
    EXPECT_EQ(flash_at(0x08000000), 0x55);
}

TEST_F(HexImage, FailingLineKeepsItsBytesAndEndsReading)
{
    ASSERT_EQ(load_text(":020000040800F2\n:0200000055660F\n" + intel("0100100077")), 2);
    EXPECT_EQ(flash_at(0x08000000), 0x55);
    EXPECT_EQ(flash_at(0x08000001), 0x66);
    EXPECT_EQ(flash_at(0x08000010), 0x00);
    EXPECT_EQ(program().high, 0x08000001u);
}

TEST_F(HexImage, ByteOrderMarkSkippedAndItsLineRead)
{
    ASSERT_EQ(load_text("\xEF\xBB\xBF:020000040800F2\n:0100000055AA\n"), 0);
    EXPECT_EQ(program().high, 0x08000000u);
    EXPECT_EQ(flash_at(0x08000000), 0x55);
}

// Files saved with old Mac line ends: every record is read, not only the
// first one with the rest of the file taken for text after its checksum.
TEST_F(HexImage, CrOnlyLineEndsLoadEveryRecord)
{
    ASSERT_EQ(
        load_text(with_line_ends(
            ":020000040800F2\n" + intel("0100000011") + intel("02000200BBCC") + intel("00000001"), "\r")),
        0);
    ASSERT_EQ(load_text(with_line_ends(
                  srec('3', "0608000010DD") + srec('3', "0608000011EE") + "S70508000000F2\n", "\r")),
              0);
    EXPECT_EQ(flash_at(0x08000000), 0x11);
    EXPECT_EQ(flash_at(0x08000002), 0xBB);
    EXPECT_EQ(flash_at(0x08000003), 0xCC);
    EXPECT_EQ(flash_at(0x08000010), 0xDD);
    EXPECT_EQ(flash_at(0x08000011), 0xEE);
    EXPECT_EQ(program().high, 0x08000011u);
}

TEST_F(HexImage, LaterFileWins)
{
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("020000001112")), 0);
    ASSERT_EQ(load_text(":020000040800F2\n" + intel("0100010022")), 0);
    EXPECT_EQ(flash_at(0x08000000), 0x11);
    EXPECT_EQ(flash_at(0x08000001), 0x22);
}

TEST_F(HexImage, IntelOptionBytes)
{
    ASSERT_EQ(load_text(intel("02000004"
                              "1FFF") +
                        intel("04F80000"
                              "AA55BB44")),
              0);
    EXPECT_EQ(memory_image.option_range.low, 0x1FFFF800u);
    EXPECT_EQ(memory_image.option_range.high, 0x1FFFF803u);
    EXPECT_EQ(memory_image.option_block[0], 0xAA);
    EXPECT_EQ(memory_image.option_block[3], 0x44);
    EXPECT_EQ(program().high, 0u);
}

TEST_F(HexImage, S3CarriesTheFullAddress)
{
    ASSERT_EQ(load_text(srec('3', "07"
                                  "08000010"
                                  "AABB") +
                        srec('3', "06"
                                  "1FFFF800"
                                  "5A")),
              0);
    EXPECT_EQ(flash_at(0x08000010), 0xAA);
    EXPECT_EQ(flash_at(0x08000011), 0xBB);
    EXPECT_EQ(program().low, 0x08000010u);
    EXPECT_EQ(memory_image.option_range.low, 0x1FFFF800u);
    EXPECT_EQ(memory_image.option_block[0], 0x5A);
}

TEST_F(HexImage, S1AndS2AddressesStandAsTheyAre)
{
    // Zero-extended, a 16- or 24-bit address lies below the flash window;
    // the Intel HEX linear base does not apply to S-records.
    ASSERT_EQ(load_text(":020000040800F2\n" +
                        srec('1', "05"
                                  "0000"
                                  "AABB") +
                        srec('2', "06"
                                  "080000"
                                  "CCDD")),
              0);
    EXPECT_EQ(program().high, 0u);
    EXPECT_EQ(memory_image.option_range.high, 0u);
}

TEST_F(HexImage, EmptyFileStoresNothing)
{
    ASSERT_EQ(load_text(""), 0);
    EXPECT_EQ(program().high, 0u);
    EXPECT_EQ(memory_image.option_range.high, 0u);
}

TEST_F(HexImage, ReadErrorIsNegative)
{
    // A directory opens as a stream on POSIX systems, and reading it fails.
    FILE* stream = std::fopen(std::filesystem::temp_directory_path().c_str(), "r");
    if (stream == nullptr)
        GTEST_SKIP() << "directories do not open as streams here";
    EXPECT_LT(load_hex_file(stream), 0);
    std::fclose(stream);
}

}   // namespace

// ---------------------------------------------------------------------------
// load_hex_file: what the fault of a format error notes

namespace {

struct FaultCase {
    const char* name;
    std::string text;
    HexFault fault;
};

class HexFaultNoted : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(HexFaultNoted, KindAndPlace)
{
    ASSERT_GT(hex_text::load_text(GetParam().text), 0);
    const HexFault& want = GetParam().fault;
    EXPECT_EQ(hex_fault.kind, want.kind);
    EXPECT_EQ(hex_fault.column, want.column);
    EXPECT_EQ(hex_fault.character, want.character);
    EXPECT_EQ(hex_fault.record_type, want.record_type);
    EXPECT_EQ(hex_fault.s_record, want.s_record);
    EXPECT_EQ(hex_fault.found, want.found);
    EXPECT_EQ(hex_fault.expected, want.expected);
}

using enum HexFaultKind;

INSTANTIATE_TEST_SUITE_P(
    Lines, HexFaultNoted,
    testing::Values(
        // The first and the second digit of a data byte, and of a field.
        FaultCase{
            "DataHighDigit", ":02000000AAg055\n", {.kind = not_hex_digit, .column = 12, .character = 'g'}},
        FaultCase{
            "DataLowDigit", ":02000000AA5x55\n", {.kind = not_hex_digit, .column = 13, .character = 'x'}},
        FaultCase{"OffsetDigit", ":0100G00055AA\n", {.kind = not_hex_digit, .column = 6, .character = 'G'}},
        FaultCase{"SRecordDataDigit",
                  "S1060000010g03F3\n",
                  {.kind = not_hex_digit, .column = 12, .character = 'g'}},
        FaultCase{"EndsInData", ":02000000AA\r\n", {.kind = ends_early, .column = 12, .character = '\r'}},
        FaultCase{"EndsAtEndOfFile", ":0100000055", {.kind = ends_early, .column = 12, .character = '\0'}},
        FaultCase{"IntelChecksum", ":0100000055AB\n", {.kind = checksum, .found = 0xAB, .expected = 0xAA}},
        FaultCase{
            "SRecordChecksum", "S1060000010203F4\n", {.kind = checksum, .found = 0xF4, .expected = 0xF3}},
        FaultCase{"EndOfFileWithData",
                  ":0100000100FE\n",
                  {.kind = byte_count, .record_type = 1, .found = 1, .expected = 0}},
        FaultCase{"S3CountBelowAddress",
                  "S30400000000FB\n",
                  {.kind = byte_count, .record_type = 3, .s_record = true, .found = 4, .expected = 5}},
        FaultCase{"TypeAbove5", ":00000006FA\n", {.kind = record_type, .found = 6}},
        FaultCase{"NotARecord", "\n\n=junk\n", {.kind = record_start, .column = 1, .character = '='}},
        FaultCase{
            "TabBeforeRecord", "\t:0100000055AA\n", {.kind = record_start, .column = 1, .character = '\t'}},
        // Columns count from after a byte-order mark, as editors show them.
        FaultCase{"AfterByteOrderMark",
                  "\xEF\xBB\xBF:0100G00055AA\n",
                  {.kind = not_hex_digit, .column = 6, .character = 'G'}}),
    CaseName());

}   // namespace
