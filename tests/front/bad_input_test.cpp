// Strange input to the built tool: every file gets a clear message and its
// result code, never a crash or a hang.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "front/temp_dir.h"
#include "front/tool_run.h"
#include "front/usage_text.h"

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
    TempDir dir;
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

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputRun,
    testing::Values(
        BadInput{"NulInsideRecord", "nul.hex", std::string(":01000000\0" "55AA\n", 15), {"nul.hex"}, 2,
                 "Loading \"nul.hex\"...hex format error at line 1.\n"},
        // A line that starts with a NUL is below space: counted and ignored.
        BadInput{"NulStartsLine", "nul.hex", std::string("\0junk\n:00000001FF\n", 18), {"nul.hex"}, 0,
                 "Loading \"nul.hex\"...OK.\n" + kUsage},
        // The line buffer takes 599 characters: the rest of the line is a
        // piece of its own, and a printable piece is a format error.
        BadInput{"LineFarBeyondBuffer", "long.hex",
                 ":020000040800F2\n:0100000055AA" + std::string(5000, 'X') + "\n", {"long.hex"}, 2,
                 "Loading \"long.hex\"...hex format error at line 3.\n"},
        BadInput{"BinaryGarbage", "garbage.bin", garbage(), {"garbage.bin"}, 2,
                 "Loading \"garbage.bin\"...hex format error at line 1.\n"},
        BadInput{"NameNotUtf8", "\xff\xfe.hex", ":020000040800F2\n:0100000055AA\n",
                 {"\xff\xfe.hex", "-p" + kNoPort}, 5,
                 "Loading \"\xff\xfe.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        BadInput{"MissingNameNotUtf8", "other.hex", "", {"\xc3\x28.hex"}, 2,
                 "Loading \"\xc3\x28.hex\"...Unable to open.\n"},
        // A NUL ends the item; the next one starts after the line end.
        BadInput{"SettingsWithNul", "vantrel.ini",
                 "-p" + kNoPort + std::string("\0-o junk\n-l\n", 12), {}, 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice},
        // With CR alone no line ends: the whole file is one item, and only
        // its first option counts when what follows is below space.
        BadInput{"SettingsCrOnly", "vantrel.ini", "-w2\r-l\r-r0:1\r", {}, 0,
                 kUsage + "\nType Enter to exit..."}),
    [](const testing::TestParamInfo<BadInput>& p) { return std::string(p.param.name); });

TEST(BadInput, DirectoryAsHexFile)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path() / "firmware.hex").c_str(), 0700), 0);
    const ToolRun run = run_tool(dir.path(), {"firmware.hex"}, Input::null_device);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Loading \"firmware.hex\"...file access failure.\n");
}

// 100 MB of valid records through a pipe: the reader streams it line by line
// into the fixed image, whatever the file's size.
TEST(BadInput, HundredMegabytesOfRecords)
{
    TempDir dir;
    const std::string fifo = (dir.path() / "big.hex").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo] {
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
            written += static_cast<std::size_t>(std::snprintf(
                record, sizeof record, ":10%04X005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A%02X\n", offset,
                (0x100 - (sum & 0xFF)) & 0xFF));
            if (std::fputs(record, out) < 0)
                break;
        }
        std::fclose(out);
    });
    const ToolRun run = run_tool(dir.path(), {"big.hex", "-p" + (dir.path() / "no-port").string()},
                                 Input::null_device);
    writer.join();
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "Loading \"big.hex\"...OK.\n"
                       "Loaded program address range is 0x08000000-0x0800ffff.\n" +
                           (dir.path() / "no-port").string() + " could not be opened.\n" + kNoSuchDevice);
}

}  // namespace
