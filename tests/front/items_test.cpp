// The items of a run handled in turn: the command line after the settings
// file, files loaded in order, and what ends the handling.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/records.h"
#include "image/memory_image.h"
#include "tests/front/process_items.h"
#include "tests/support/case_name.h"

namespace {

TEST_F(ProcessItems, NothingToHandle)
{
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(messages, "");
}

TEST_F(ProcessItems, CommandLineOverridesSettingsFile)
{
    dir().write("vantrel.ini", "-p2\n-w1\n");
    EXPECT_EQ(run({"-p5:9600"}), 0);
    EXPECT_EQ(settings.port, 5u);
    EXPECT_EQ(settings.baud, 9600u);
    EXPECT_EQ(settings.wait_mode, 1u);
}

TEST_F(ProcessItems, TrailingSpaceAcceptedOnlyFromTheFile)
{
    dir().write("vantrel.ini", "-o  \r\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(settings.option_write);

    reset_program_state();
    std::filesystem::remove("vantrel.ini");
    EXPECT_EQ(run({"-o "}), 1);
    EXPECT_EQ(messages, "Bad option \"-o \".\n");
}

TEST_F(ProcessItems, SettingsFileNamesAHexFile)
{
    dir().write("vantrel.ini", "-p3:115200\napp.hex\n");
    dir().write("app.hex", kOneByteAtFlashBase);
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(messages, "Loading \"app.hex\"...OK.\n");
    EXPECT_EQ(memory_image.flash[0], 0x55);
    EXPECT_EQ(memory_image.program_range.high, kFlashBase);
}

TEST_F(ProcessItems, FilesLoadInOrder)
{
    dir().write("a.hex", ":020000040800F2\n:020000001122CB\n:00000001FF\n");
    dir().write("b.hex", ":020000040800F2\n:0100000033CC\n:00000001FF\n");
    EXPECT_EQ(run({"a.hex", "b.hex"}), 0);
    EXPECT_EQ(messages, "Loading \"a.hex\"...OK.\nLoading \"b.hex\"...OK.\n");
    EXPECT_EQ(memory_image.flash[0], 0x33);
    EXPECT_EQ(memory_image.flash[1], 0x22);
}

TEST_F(ProcessItems, NulLineIsNamedByNumber)
{
    dir().write("vantrel.ini", std::string("-p3\n-e\0junk\n", 12));
    EXPECT_EQ(run({"a.hex"}), 1);
    EXPECT_EQ(messages,
              "Line 2 of vantrel.ini holds a NUL byte after \"-e\": the file must be plain text.\n");
    EXPECT_EQ(settings.port, 1u);   // refused before any item is handled
}

// An argument with a line end inside and text after it is refused, even
// where the text before the line end is a good option.
TEST_F(ProcessItems, ArgumentWithInnerLineEndIsBad)
{
    EXPECT_EQ(run({"-v\r-e", "app.hex"}), 1);
    EXPECT_EQ(messages, "Bad option \"-v\\r-e\".\nIt holds a line end with more text after it: give each "
                        "option as an argument of its own.\n");
    EXPECT_FALSE(settings.verify);
}

TEST_F(ProcessItems, BadOptionEndsHandling)
{
    EXPECT_EQ(run({"-w1", "-x", "-w2"}), 1);
    EXPECT_EQ(settings.wait_mode, 1u);
    EXPECT_EQ(messages, "Bad option \"-x\".\n");
}

// A tenth item is refused before any item is handled: no file is loaded,
// and nothing is written without it.
TEST_F(ProcessItems, TenthItemIsRefusedFirst)
{
    dir().write("vantrel.ini", repeat("-w1\n", 8) + "good.hex\n");
    dir().write("good.hex", kOneByteAtFlashBase);
    EXPECT_EQ(run({"other.hex", "missing.hex"}), 1);
    EXPECT_EQ(messages, "Too many items: \"other.hex\" is the tenth, and at most nine are taken.\n");
    EXPECT_EQ(settings.wait_mode, 0u);
    EXPECT_EQ(memory_image.file_count, 0u);
}

struct HexFailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string messages;
};

class HexFileFailure : public ProcessItems, public testing::WithParamInterface<HexFailureCase> {};

TEST_P(HexFileFailure, MessageAndResult2)
{
    dir().write("good.hex", kOneByteAtFlashBase);
    dir().write("bad.hex", kOneByteAtFlashBase + "\n:0100010055A8\n");
    dir().write("lower.hex", ":020000040800f2\n");
    std::filesystem::create_directory(dir().path() / "folder.hex");

    EXPECT_EQ(run(GetParam().args), 2);
    EXPECT_EQ(messages, GetParam().messages);
    // Items after the failing one are not handled.
    EXPECT_EQ(settings.wait_mode, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HexFileFailure,
    testing::Values(
        HexFailureCase{"Missing", {"missing.hex", "-w2"}, "Loading \"missing.hex\"...Unable to open.\n"},
        HexFailureCase{"EmptyName", {"", "-w2"}, "Loading \"\"...Unable to open.\n"},
        HexFailureCase{"AfterAGoodFile",
                       {"good.hex", "missing.hex", "-w2", "good.hex"},
                       "Loading \"good.hex\"...OK.\nLoading \"missing.hex\"...Unable to open.\n"},
        HexFailureCase{"FormatError",
                       {"bad.hex", "-w2"},
                       "Loading \"bad.hex\"...hex format error at line 5.\n"
                       "Checksum 0xA8 found, 0xA9 expected.\n"},
        HexFailureCase{"LowerCase",
                       {"lower.hex", "-w2"},
                       "Loading \"lower.hex\"...hex format error at line 1.\n"
                       "Column 14 holds \"f\", which is not an upper-case hex digit.\n"},
        HexFailureCase{
            "Directory", {"folder.hex", "-w2"}, "Loading \"folder.hex\"...file access failure.\n"}),
    CaseName());

TEST_F(ProcessItems, FormatErrorKeepsWhatWasLoaded)
{
    dir().write("bad.hex", kOneByteAtFlashBase + ":0100010066FF\n");
    EXPECT_EQ(run({"bad.hex"}), 2);
    EXPECT_EQ(memory_image.flash[0], 0x55);
    EXPECT_EQ(memory_image.flash[1], 0x66);
}

// Each long option is one item among the nine.
TEST_F(ProcessItems, WriteProtectionCountsAsOneItem)
{
    EXPECT_EQ(run({"-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "--write-unprotect", "-i"}), 1);
    EXPECT_EQ(messages, "Too many items: \"-i\" is the tenth, and at most nine are taken.\n");
}

}   // namespace
