// Strange input to the built tool: every file gets a clear message and its
// result code, never a crash or a hang.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/front/tool_run.h"
#include "tests/front/usage_text.h"
#include "tests/image/hex_text.h"
#include "tests/support/case_name.h"
#include "tests/support/elf_builder.h"
#include "tests/support/line_ends.h"
#include "tests/support/scratch_dir.h"

namespace {

struct BadInput {
    const char* name;
    std::string file_name;
    std::string contents;   // written as a hex file, or as vantrel.ini when file_name is that
    std::vector<std::string> args;
    int status;
    std::string err;   // "<dir>" stands for the scratch directory
};

class BadInputRun : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputRun, ClearMessageAndResult)
{
    const BadInput& c = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write(c.file_name, with_directory(c.contents, dir.path().string()));
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(with_directory(a, dir.path().string()));

    const ToolRun run = run_tool(dir.path(), args, Input::null_device);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, with_directory(c.err, dir.path().string()));
    EXPECT_EQ(run.out, "");
}

std::string garbage()
{
    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245 + 12345;
        bytes.push_back(static_cast<char>(state >> 16));
    }
    bytes[0] = 'G';   // a printable first byte: not a record
    return bytes;
}

const std::string kNoPort = "<dir>/no-such-port";

// A 4 KiB program in 16-byte records, the 130th line indented with a tab,
// as a hand edit leaves it.
std::string tab_indented_record()
{
    std::string text = hex_text::intel("020000040800");
    for (unsigned r = 0; r < 256; ++r) {
        std::string body = "10" + hex_text::hex_byte(r * 16 >> 8) + hex_text::hex_byte(r * 16) + "00";
        for (unsigned i = 0; i < 16; ++i)
            body += hex_text::hex_byte(r + i);
        if (r == 128)
            text += '\t';
        text += hex_text::intel(body);
    }
    return text + hex_text::intel("00000001");
}

using hex_text::intel;
using hex_text::srec;

std::string format_error(const std::string& name, int line, const std::string& why)
{
    return "Loading \"" + name + "\"...hex format error at line " + std::to_string(line) + ".\n" + why + "\n";
}

const std::string kFlashPage = intel("020000040800");   // ULBA 0x0800: offsets from the flash base
const std::string kEndOfFile = intel("00000001");
// The committed ELF fault fixtures (tests/image/elf/).
std::string fault_elf(const std::string& name)
{
    return file_text(VANTREL_SOURCE_DIR "/tests/image/elf/" + name);
}

std::string elf_fault(const std::string& name, const std::string& why)
{
    return "Loading \"" + name + "\"...not a usable ELF file.\n" + why + "\n";
}

std::string binary_fault(const std::string& name, const std::string& why)
{
    return "Loading \"" + name + "\"..." + "failed.\n" + why + "\n";
}

const std::string kLineTooLong =
    "The line is longer than 598 characters, and no record is: the longest has 521.";
const std::string kNoEnd = "It has no end-of-file record: check that the file is whole.\n";

const std::string kNoData =
    "No data lie in flash (0x08000000-0x081fffff) or the option bytes (0x1ff80000-0x1fffffff).\n";

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputRun,
    testing::Values(
        BadInput{"NulInsideRecord",
                 "nul.hex",
                 std::string(":01000000\0"
                             "55AA\n",
                             15),
                 {"nul.hex"},
                 2,
                 "Loading \"nul.hex\"...hex format error at line 1.\n"
                 "The record ends early, at column 10.\n"},
        // A line that starts below space is ignored only when it holds
        // nothing but blanks and control characters: a record behind a NUL
        // or a tab would otherwise be lost, and the gap written as 0x00.
        BadInput{"NulStartsLine",
                 "nul.hex",
                 std::string("\0junk\n:00000001FF\n", 18),
                 {"nul.hex"},
                 2,
                 format_error("nul.hex", 1, "A record starts with \":\" or \"S\", not the byte 0x00.")},
        BadInput{"TabIndentedRecord",
                 "app.hex",
                 tab_indented_record(),
                 {"app.hex", "-p" + kNoPort},
                 2,
                 format_error("app.hex", 130, "A record starts with \":\" or \"S\", not the byte 0x09.")},
        // Blank and control-only lines, a lone CR and a DOS end-of-file
        // byte among them, stay ignored; a byte-order mark is skipped and
        // its line read.
        BadInput{"ByteOrderMarkAndBlankLines",
                 "app.hex",
                 "\xEF\xBB\xBF" + kFlashPage + "\r\n\t \n" + intel("0100000055") + kEndOfFile + "\x1A\n",
                 {"app.hex", "-p" + kNoPort},
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        // Old Mac line ends, a CR alone: each record is a line of its own,
        // counted in messages, rather than text after the first record's
        // checksum.
        BadInput{"CrOnlyLineEnds",
                 "app.srec",
                 with_line_ends(srec('3', "2508000000" + std::string(64, 'A')) +
                                    srec('3', "2508000020" + std::string(64, 'B')) + srec('7', "0508000000"),
                                "\r"),
                 {"app.srec", "-p" + kNoPort},
                 5,
                 "Loading \"app.srec\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x0800003f.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        BadInput{"CrOnlyLineNumber",
                 "app.hex",
                 with_line_ends(kFlashPage + "\n" + intel("0100000055") + ":0100010066FF\n", "\r"),
                 {"app.hex", "-p" + kNoPort},
                 2,
                 format_error("app.hex", 4, "Checksum 0xFF found, 0x98 expected.")},
        // A line holds at most 598 characters before its line end: a longer
        // one is a format error at its own line, not pieces read as lines.
        BadInput{"LineFarBeyondBuffer",
                 "long.hex",
                 ":020000040800F2\n:0100000055AA" + std::string(5000, 'X') + "\n",
                 {"long.hex"},
                 2,
                 format_error("long.hex", 2, kLineTooLong)},
        BadInput{"LongLineOfBlanks",
                 "long.hex",
                 kFlashPage + std::string(700, ' ') + "\r\n" + intel("0100000055") + kEndOfFile,
                 {"long.hex"},
                 2,
                 format_error("long.hex", 2, kLineTooLong)},
        // 598 characters and a CR LF still load, and count as one line.
        BadInput{"Line598WithCrLf",
                 "long.hex",
                 kFlashPage + ":0100000055AA" + std::string(585, ' ') + "\r\n:0100010066FF\r\n",
                 {"long.hex"},
                 2,
                 format_error("long.hex", 3, "Checksum 0xFF found, 0x98 expected.")},
        // Two records on one line: the second is not dropped in silence.
        // Other text after a checksum is still not looked at.
        BadInput{"TwoRecordsOnALine",
                 "two.hex",
                 kFlashPage + ":04000000005000208C:0400040001020304F2\n" + kEndOfFile,
                 {"two.hex", "-p" + kNoPort},
                 2,
                 format_error("two.hex", 2,
                              "Another record starts at column 20: each record takes a line of its own.")},
        BadInput{"SRecordAfterBlanks",
                 "two.srec",
                 "S30500000000FA  S30500000000FA\n",
                 {"two.srec"},
                 2,
                 format_error("two.srec", 1,
                              "Another record starts at column 17: each record takes a line of its own.")},
        BadInput{"NoteAfterChecksum",
                 "app.hex",
                 kFlashPage + ":0100000055AA ; the first byte\n" + kEndOfFile,
                 {"app.hex", "-p" + kNoPort},
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        // An S-record type that no one defines, an S3 whose type digit was
        // damaged among them, is a format error rather than skipped.
        BadInput{"DamagedSRecordType",
                 "app.srec",
                 srec('3', "0908000000" + std::string(8, 'A')) + "SX0908000004BBBBBBBB31\n" +
                     srec('7', "0508000000"),
                 {"app.srec", "-p" + kNoPort},
                 2,
                 format_error("app.srec", 2, "\"SX\" is not an S-record type: S0 to S3 and S5 to S9 are.")},
        BadInput{"ReservedS4",
                 "app.srec",
                 "S4050000000FA\n",
                 {"app.srec"},
                 2,
                 format_error("app.srec", 1, "\"S4\" is not an S-record type: S0 to S3 and S5 to S9 are.")},
        BadInput{"BareS",
                 "app.srec",
                 "S\r\n",
                 {"app.srec"},
                 2,
                 format_error("app.srec", 1, "The line holds an \"S\" and no S-record type after it.")},
        // A line of spaces holds no record to lose: skipped, as the README says.
        BadInput{"LineOfSpaces",
                 "app.hex",
                 kFlashPage + "   \n" + intel("0100000055") + "  \t \r\n" + kEndOfFile,
                 {"app.hex", "-p" + kNoPort},
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        // A file cut short, without its end-of-file record, loads what it
        // holds, and a line says so.
        BadInput{"NoEndOfFileRecord",
                 "cut.hex",
                 kFlashPage + intel("0100000055"),
                 {"cut.hex", "-p" + kNoPort},
                 5,
                 "Loading \"cut.hex\"...OK.\n" + kNoEnd +
                     "Loaded program address range is 0x08000000-0x08000000.\n" + kNoPort +
                     " could not be opened.\n" + kNoSuchDevice},
        BadInput{"NoTerminationRecord",
                 "cut.srec",
                 srec('3', "0908000000" + std::string(8, 'A')),
                 {"cut.srec", "-p" + kNoPort},
                 5,
                 "Loading \"cut.srec\"...OK.\n" + kNoEnd +
                     "Loaded program address range is 0x08000000-0x08000003.\n" + kNoPort +
                     " could not be opened.\n" + kNoSuchDevice},
        // What was wrong, on the line after the line number.
        BadInput{"Checksum",
                 "x.hex",
                 kFlashPage + ":0100000055AB\n",
                 {"x.hex"},
                 2,
                 format_error("x.hex", 2, "Checksum 0xAB found, 0xAA expected.")},
        BadInput{"LowerCaseDigit",
                 "x.hex",
                 ":01000000ab54\n",
                 {"x.hex"},
                 2,
                 format_error("x.hex", 1, "Column 10 holds \"a\", which is not an upper-case hex digit.")},
        BadInput{
            "ByteAbove127",
            "x.hex",
            ":0100000055\xC1"
            "A\n",
            {"x.hex"},
            2,
            format_error("x.hex", 1, "Column 12 holds the byte 0xC1, which is not an upper-case hex digit.")},
        BadInput{"ShortRecord",
                 "x.hex",
                 "\n:0200000055\n",
                 {"x.hex"},
                 2,
                 format_error("x.hex", 2, "The record ends early, at column 12.")},
        BadInput{"RecordType",
                 "x.hex",
                 intel("00000006"),
                 {"x.hex"},
                 2,
                 format_error("x.hex", 1, "Record type 0x06 is not one of 0x00 to 0x05.")},
        BadInput{"ByteCount",
                 "x.hex",
                 intel("0400000408000000"),
                 {"x.hex"},
                 2,
                 format_error("x.hex", 1, "Record type 0x04 has a byte count of 0x02, not 0x04.")},
        BadInput{"SRecordByteCount",
                 "x.srec",
                 "S1020000FD\n",
                 {"x.srec"},
                 2,
                 format_error("x.srec", 1, "An S1 record has a byte count of at least 0x03, not 0x02.")},
        BadInput{"SRecordChecksum",
                 "x.srec",
                 "S0030000FC\nS1060000010203F4\n",
                 {"x.srec"},
                 2,
                 format_error("x.srec", 2, "Checksum 0xF4 found, 0xF3 expected.")},
        // Files that load but cannot be written as they are: 2, and the port
        // is never opened (it does not exist, and no message says so).
        BadInput{"AvrFile",
                 "avr.hex",
                 intel("040000000C943400") + intel("00000001"),
                 {"avr.hex", "-p" + kNoPort},
                 2,
                 "Loading \"avr.hex\"...OK.\n"
                 "Not written, outside flash and the option bytes: 0x00000000-0x00000003.\n" +
                     kNoData},
        BadInput{"EmptyFile",
                 "empty.hex",
                 "",
                 {"empty.hex", "-p" + kNoPort},
                 2,
                 "Loading \"empty.hex\"...OK.\n" + kNoData},
        BadInput{"AppBehindBootLoader",
                 "app.hex",
                 kFlashPage + intel("0440000000500020") + kEndOfFile,
                 {"app.hex", "-p" + kNoPort},
                 2,
                 "Loading \"app.hex\"...OK.\n"
                 "The program at 0x08004000-0x08004003 does not start at 0x08000000, where the device starts "
                 "it.\n"
                 "With -e, vantrel writes the program there and keeps the rest of the flash.\n"},
        // A record across the end of the 2 MiB image: its first bytes fit, the rest do not.
        BadInput{"UpperHalfOfTwoMiB",
                 "big.hex",
                 intel("02000004081F") + intel("04FFFE0011223344") + kEndOfFile,
                 {"big.hex", "-p" + kNoPort},
                 2,
                 "Loading \"big.hex\"...OK.\n"
                 "Data at 0x08200000-0x08200001 lie in flash above the first 2 MiB, which is all that is "
                 "written.\n"},
        BadInput{
            "UnalignedOptionBytes",
            "opt.hex",
            intel("020000041FFF") + intel("02F80200AA55") + kEndOfFile,
            {"opt.hex", "-o", "-p" + kNoPort},
            2,
            "Loading \"opt.hex\"...OK.\n"
            "The option bytes at 0x1ffff802-0x1ffff803 do not start on a word boundary, so they cannot be "
            "written.\n"},
        BadInput{"OptionBytesWithoutO",
                 "opt.hex",
                 intel("020000041FFF") + intel("04F80000AA5500FF") + kEndOfFile,
                 {"opt.hex", "-p" + kNoPort},
                 2,
                 "Loading \"opt.hex\"...OK.\n"
                 "Loaded option byte address range is 0x1ffff800-0x1ffff803.\n"
                 "Specify -o to enable option byte programming.\n"
                 "Nothing else was loaded, so nothing is written.\n"},
        BadInput{"BinaryGarbage",
                 "garbage.hex",
                 garbage(),
                 {"garbage.hex", "-p" + kNoPort},
                 2,
                 "Loading \"garbage.hex\"...hex format error at line 1.\n"
                 "A record starts with \":\" or \"S\", not \"G\".\n"},
        BadInput{"NameNotUtf8",
                 "\xff\xfe.hex",
                 ":020000040800F2\n:0100000055AA\n:00000001FF\n",
                 {"\xff\xfe.hex", "-p" + kNoPort},
                 5,
                 "Loading \"\xff\xfe.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        BadInput{"MissingNameNotUtf8",
                 "other.hex",
                 "",
                 {"\xc3\x28.hex"},
                 2,
                 "Loading \"\xc3\x28.hex\"...Unable to open.\n"},
        // ELF files, known by their first bytes whatever their names, that
        // cannot be loaded: 2, and the port is never opened.
        BadInput{"ElfTruncated",
                 "app.elf",
                 fault_elf("truncated.elf"),
                 {"app.elf", "-p" + kNoPort},
                 2,
                 elf_fault("app.elf", "The file ends inside its program headers: it is truncated.")},
        BadInput{
            "Elf64BitNamedHex",
            "app.hex",
            fault_elf("elf64.elf"),
            {"app.hex", "-p" + kNoPort},
            2,
            elf_fault("app.hex",
                      "It is a 64-bit ELF file, and only 32-bit little-endian ARM executables are loaded.")},
        BadInput{"ElfBigEndian",
                 "app.elf",
                 fault_elf("big_endian.elf"),
                 {"app.elf", "-p" + kNoPort},
                 2,
                 elf_fault("app.elf",
                           "It is big-endian, and only 32-bit little-endian ARM executables are loaded.")},
        BadInput{"ElfSegmentPastTheFile",
                 "app.elf",
                 fault_elf("segment_past_file.elf"),
                 {"app.elf", "-p" + kNoPort},
                 2,
                 elf_fault("app.elf",
                           "Segment 0, 0x1000 bytes at file offset 0x100, runs past the end of the file "
                           "(0x120 bytes): it is truncated.")},
        BadInput{"ElfSegmentsOverlap",
                 "app.elf",
                 build_elf(
                     [] {
                         ElfShape shape = small_program();
                         shape.segments.push_back(shape.segments[0]);
                         shape.segments.back().physical_address += 0x10;
                         return shape;
                     }()),
                 {"app.elf", "-p" + kNoPort},
                 2,
                 elf_fault("app.elf",
                           "Segments 0 and 1 both load bytes at 0x08000010: one would overwrite the "
                           "other.")},
        BadInput{
            "ElfFileBytesAboveMemory",
            "app.elf",
            build_elf(
                [] {
                    ElfShape shape = small_program();
                    shape.segments[0].memory_size = 0x10;
                    return shape;
                }()),
            {"app.elf", "-p" + kNoPort},
            2,
            elf_fault("app.elf", "Segment 0 holds 0x20 bytes in the file but takes only 0x10 in memory.")},
        BadInput{"ElfObjectFile",
                 "main.o",
                 build_elf(
                     [] {
                         ElfShape shape = small_program();
                         shape.type = 1;
                         return shape;
                     }()),
                 {"main.o", "-p" + kNoPort},
                 2,
                 elf_fault("main.o",
                           "It is of ELF type 1, not an executable (2): load the linked program, not an "
                           "object file.")},
        BadInput{
            "ElfForAnotherMachine",
            "app.elf",
            build_elf(
                [] {
                    ElfShape shape = small_program();
                    shape.machine = 62;   // x86-64
                    return shape;
                }()),
            {"app.elf", "-p" + kNoPort},
            2,
            elf_fault("app.elf",
                      "It is for machine 62, not ARM (40), and only 32-bit little-endian ARM executables are "
                      "loaded.")},
        // An ELF file named .bin is still an ELF file.
        BadInput{"ElfNamedBin",
                 "app.bin",
                 build_elf(small_program()),
                 {"app.bin", "-p" + kNoPort},
                 5,
                 "Loading \"app.bin\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x0800001f.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        BadInput{"ElfNamedBinWithAddress",
                 "app.bin",
                 build_elf(small_program()),
                 {"app.bin@0x08000000", "-p" + kNoPort},
                 2,
                 binary_fault("app.bin@0x08000000",
                              "It is an ELF file, which carries its own addresses: name it without \"@\".")},
        // Raw binaries, in any case of ".bin".
        BadInput{"BinaryEmpty",
                 "app.bin",
                 "",
                 {"app.bin", "-p" + kNoPort},
                 2,
                 binary_fault("app.bin", "The file is empty.")},
        BadInput{"BinaryThatIsHex",
                 "APP.BIN",
                 kFlashPage + intel("0100000055"),
                 {"APP.BIN", "-p" + kNoPort},
                 2,
                 binary_fault(
                     "APP.BIN",
                     "Its first line is a hex record: rename it to .hex or .srec to load it as a hex file.")},
        BadInput{
            "BinaryAddressNotANumber",
            "app.bin",
            "\x01",
            {"app.bin@0x0800zz", "-p" + kNoPort},
            2,
            binary_fault("app.bin@0x0800zz", "The address after \"@\" is a number, such as 0x08004000.")},
        BadInput{"BinaryInRam",
                 "app.bin",
                 "\x01",
                 {"app.bin@0x20000000", "-p" + kNoPort},
                 2,
                 binary_fault("app.bin@0x20000000",
                              "0x20000000 lies neither in flash (0x08000000-0x081fffff) nor in "
                              "the option bytes (0x1ff80000-0x1fffffff).")},
        BadInput{"BinaryPastTheFlash",
                 "app.bin",
                 "\x01\x02",
                 {"app.bin@0x081FFFFF", "-p" + kNoPort},
                 2,
                 binary_fault("app.bin@0x081FFFFF",
                              "The data from 0x081fffff run past the end of flash at 0x081fffff.")},
        BadInput{
            "BinaryPastTheOptionWindow",
            "opt.bin",
            "\xA5\x5A",
            {"opt.bin@0x1FFFFFFF", "-p" + kNoPort},
            2,
            binary_fault("opt.bin@0x1FFFFFFF",
                         "The data from 0x1fffffff run past the end of the option bytes at 0x1fffffff.")},
        // Written whole or not at all: before the port opens the part is
        // not known, so option bytes must fit the one 128-byte block.
        BadInput{"BinaryOptionPage",
                 "opt.bin",
                 std::string(4096, '\xFF'),
                 {"opt.bin@0x1FF80000", "-o", "-p" + kNoPort},
                 2,
                 binary_fault("opt.bin@0x1FF80000",
                              "Option bytes are written as one block of at most 128 bytes, here "
                              "0x1ff80000-0x1ff8007f, and the data from 0x1ff80000 do not fit in it.")},
        // Wholly above the block that an earlier file started: refused as
        // one across the block's end is, not accepted and then dropped.
        BadInput{"BinaryAboveTheOptionBlock",
                 "opt.bin",
                 std::string(16, '\xA5'),
                 {"opt.bin@0x1FFFF800", "opt.bin@0x1FFFFC00", "-o", "-p" + kNoPort},
                 2,
                 "Loading \"opt.bin@0x1FFFF800\"...OK.\n" +
                     binary_fault("opt.bin@0x1FFFFC00",
                                  "Option bytes are written as one block of at most 128 bytes, here "
                                  "0x1ffff800-0x1ffff87f, and the data from 0x1ffffc00 do not fit in it.")},
        // A leading 0 makes the address octal, where "08" ends the number.
        BadInput{"BinaryAddressOctal",
                 "app.bin",
                 "\x01",
                 {"app.bin@08000000", "-p" + kNoPort},
                 2,
                 binary_fault("app.bin@08000000",
                              "The address after \"@\" is a number, such as 0x08004000.\n"
                              "With a leading 0 it reads as octal: write 0x for hexadecimal.")},
        BadInput{
            "BinaryAddressOctalOutside",
            "app.bin",
            "\x01",
            {"app.bin@01000000", "-p" + kNoPort},
            2,
            binary_fault("app.bin@01000000",
                         "0x00040000 lies neither in flash (0x08000000-0x081fffff) nor in the option bytes "
                         "(0x1ff80000-0x1fffffff).\n"
                         "With a leading 0 it reads as octal: write 0x for hexadecimal.")},
        BadInput{
            "BinaryAddressAfterBlank",
            "app.bin",
            "\x01",
            {"app.bin@ 0x08004000", "-p" + kNoPort},
            2,
            binary_fault("app.bin@ 0x08004000", "The address after \"@\" is a number, such as 0x08004000.")},
        BadInput{
            "BinaryAddressWithSign",
            "app.bin",
            "\x01",
            {"app.bin@+0x08004000", "-p" + kNoPort},
            2,
            binary_fault("app.bin@+0x08004000", "The address after \"@\" is a number, such as 0x08004000.")},
        // A hex file saved by an editor, misnamed: it must not go to flash as text.
        BadInput{"BinaryThatIsHexAsSaved",
                 "app.bin",
                 "\xEF\xBB\xBF\r\n:020000040800f2\r\n:0100000055aa\r\n",
                 {"app.bin", "-p" + kNoPort},
                 2,
                 binary_fault(
                     "app.bin",
                     "Its first line is a hex record: rename it to .hex or .srec to load it as a hex file.")},
        BadInput{"BinaryMissing",
                 "other.bin",
                 "",
                 {"app.bin@0x08004000"},
                 2,
                 "Loading \"app.bin@0x08004000\"...Unable to open.\n"},
        // Behind a boot loader, as a hex program there: written only with -e.
        BadInput{"BinaryBehindBootLoader",
                 "app.bin",
                 std::string("\0\x50\0\x20", 4),
                 {"app.bin@0x08004000", "-p" + kNoPort},
                 2,
                 "Loading \"app.bin@0x08004000\"...OK.\n"
                 "The program at 0x08004000-0x08004003 does not start at 0x08000000, where the device starts "
                 "it.\n"
                 "With -e, vantrel writes the program there and keeps the rest of the flash.\n"},
        // A NUL would end the item and drop the rest of its line: the line
        // is refused by number before any item is handled.
        BadInput{"SettingsWithNul",
                 "vantrel.ini",
                 "-p" + kNoPort + std::string("\0-o junk\n-l\n", 12),
                 {},
                 1,
                 "Line 1 of vantrel.ini holds a NUL byte after \"-p" + kNoPort +
                     "\": the file must be plain text.\n" + kUsage},
        // A CR alone ends a line: three items, of which -l from the file
        // would replace the read.
        BadInput{"SettingsCrOnly",
                 "vantrel.ini",
                 "-w2\r-l\r-r0:1\r",
                 {},
                 1,
                 "-l in vantrel.ini would run instead of the read (-r), and a locked device can be neither "
                 "read nor written.\n" +
                     kUsage + "\nType Enter to exit..."},
        BadInput{"SettingsCrOnlyPath",
                 "vantrel.ini",
                 "-p" + kNoPort + "\r-w1\r",
                 {"-r0x08000000:16"},
                 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice + "\nType Enter to exit..."}),
    CaseName());

// A firmware file that is a device, such as a link to /dev/zero, would be
// read without end: refused before it is opened, whatever its kind by name.
TEST(BadInput, CharacterDeviceAsFirmwareFile)
{
    ScratchDir dir;
    for (const char* link : {"zero.hex", "zero.elf", "zero.bin"}) {
        std::error_code error;
        std::filesystem::create_symlink("/dev/zero", dir.path() / link, error);
        ASSERT_FALSE(error) << link;
    }
    for (const char* name : {"zero.hex", "zero.elf", "zero.bin", "zero.bin@0x08000000"}) {
        const ToolRun run =
            run_tool(dir.path(), {name, "-p" + (dir.path() / "no-port").string()}, Input::null_device);
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.err,
                  "Loading \"" + std::string(name) + "\"...failed.\nIt names a device, not a file.\n")
            << name;
    }
}

TEST(BadInput, DirectoryAsHexFile)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir.path() / "firmware.hex").c_str(), 0700), 0);
    const ToolRun run = run_tool(dir.path(), {"firmware.hex"}, Input::null_device);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Loading \"firmware.hex\"...file access failure.\n");
}

// 100 MB of valid records through a pipe: the reader streams it line by line
// into the fixed image, whatever the file's size.
TEST(BadInput, HundredMegabytesOfRecords)
{
    ScratchDir dir;
    const std::string fifo = (dir.path() / "big.hex").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo] {
        // A run that ends before it has read everything (killed at its
        // timeout) fails the test, not the whole test program by SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        FILE* out = std::fopen(fifo.c_str(), "w");
        if (out == nullptr)
            return;
        std::fputs(":020000040800F2\n", out);
        char record[64];
        std::size_t written = 0;
        for (unsigned i = 0; written < 100'000'000; ++i) {
            // 16 bytes of 0x5A at each offset of the 64 KiB page, over and over.
            const unsigned offset = (i * 16) & 0xFFFF;
            const unsigned sum = 0x10 + (offset >> 8) + (offset & 0xFF) + 16 * 0x5A;
            written += static_cast<std::size_t>(
                std::snprintf(record, sizeof record, ":10%04X005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A%02X\n",
                              offset, (0x100 - (sum & 0xFF)) & 0xFF));
            if (std::fputs(record, out) < 0)
                break;
        }
        std::fputs(":00000001FF\n", out);
        std::fclose(out);
    });
    const ToolRun run =
        // 100 MB take seconds under the sanitizers, and longer on a loaded machine.
        run_tool(dir.path(), {"big.hex", "-p" + (dir.path() / "no-port").string()}, Input::null_device, 120000);
    writer.join();
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "Loading \"big.hex\"...OK.\n"
                       "Loaded program address range is 0x08000000-0x0800ffff.\n" +
                           (dir.path() / "no-port").string() + " could not be opened.\n" + kNoSuchDevice);
}

// An ELF file from a FIFO, under any name: its kind is found from the bytes
// read on the one stream opened, since a FIFO gives them only once. A file
// that begins with 0x7F and is no ELF file is read as hex, or as a binary,
// from the same bytes.
TEST(BadInput, ElfFromAFifo)
{
    const std::string no_port = "-p<dir>/no-port";
    const struct {
        const char* name;
        std::string contents;
        int status;
        std::string err;
    } cases[] = {
        {"app.elf", build_elf(small_program()), 5,
         "Loading \"app.elf\"...OK.\nLoaded program address range is 0x08000000-0x0800001f.\n<dir>/no-port "
         "could "
         "not be opened.\n" +
             kNoSuchDevice},
        {"app.hex", build_elf(small_program()), 5,
         "Loading \"app.hex\"...OK.\nLoaded program address range is 0x08000000-0x0800001f.\n<dir>/no-port "
         "could "
         "not be opened.\n" +
             kNoSuchDevice},
        {"odd.hex", "\x7F" + kFlashPage, 2,
         format_error("odd.hex", 1, "A record starts with \":\" or \"S\", not the byte 0x7F.")},
        {"app.bin", build_elf(small_program()), 5,
         "Loading \"app.bin\"...OK.\nLoaded program address range is 0x08000000-0x0800001f.\n<dir>/no-port "
         "could not be opened.\n" +
             kNoSuchDevice},
        {"odd.bin", "\x7F" + std::string(15, '\x01'), 5,
         "Loading \"odd.bin\"...OK.\nLoaded program address range is 0x08000000-0x0800000f.\n<dir>/no-port "
         "could not be opened.\n" +
             kNoSuchDevice},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string fifo = (dir.path() / c.name).string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&fifo, &c] {
            FILE* out = std::fopen(fifo.c_str(), "wb");
            if (out == nullptr)
                return;
            std::fwrite(c.contents.data(), 1, c.contents.size(), out);
            std::fclose(out);
        });
        const ToolRun run =
            run_tool(dir.path(), {c.name, with_directory(no_port, dir.path().string())}, Input::null_device);
        writer.join();
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, with_directory(c.err, dir.path().string())) << c.name;
    }
}

}   // namespace
