#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "front/settings.h"
#include "image/memory_image.h"
#include "tests/support/argument_vector.h"
#include "tests/support/case_name.h"
#include "tests/support/program_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

namespace {

// ---------------------------------------------------------------------------
// gather_items

struct GatherCase {
    const char* name;
    std::optional<std::string> settings_file;
    std::vector<std::string> args;
    std::vector<std::string> items;
    std::string surplus = {};   // the item that cannot be taken; empty when there is none
    SurplusKind kind = SurplusKind::none;
};

constexpr SurplusKind kTenth = SurplusKind::tenth_item;
constexpr SurplusKind kCut = SurplusKind::cut_by_store;
constexpr SurplusKind kUnread = SurplusKind::left_unread;
constexpr SurplusKind kNul = SurplusKind::holds_nul;

class GatherItems : public testing::TestWithParam<GatherCase> {};

TEST_P(GatherItems, Items)
{
    const GatherCase& c = GetParam();
    FILE* file = nullptr;
    if (c.settings_file) {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.settings_file->data(), 1, c.settings_file->size(), file);
        std::rewind(file);
    }
    ArgumentVector args = main_arguments(c.args);
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    Surplus surplus;
    const std::size_t count = gather_items(file, args.count(), args.data(), store, items, surplus);
    if (file != nullptr)
        std::fclose(file);

    EXPECT_EQ(surplus.item != nullptr ? surplus.item : "", c.surplus);
    EXPECT_EQ(surplus.kind, c.kind);
    ASSERT_LE(count, kMaxItems);
    EXPECT_EQ(items[count], nullptr);
    std::vector<std::string> got(items, items + count);
    EXPECT_EQ(got, c.items);
    // Lines live in the store; arguments are used where they are.
    for (std::size_t i = 0; i < count; ++i) {
        const bool in_store = items[i] >= store && items[i] < store + sizeof store;
        const bool an_argument =
            std::find(args.data() + 1, args.data() + args.count(), items[i]) != args.data() + args.count();
        EXPECT_TRUE(in_store || an_argument) << "item " << i;
    }
}

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

const std::string kLine250 = "-" + std::string(249, 'x');

INSTANTIATE_TEST_SUITE_P(
    SettingsFiles, GatherItems,
    testing::Values(
        GatherCase{"NothingAtAll", std::nullopt, {}, {}},
        GatherCase{"ArgumentsOnly", std::nullopt, {"-p3", "app.hex"}, {"-p3", "app.hex"}},
        GatherCase{"EmptyFile", "", {"app.hex"}, {"app.hex"}},
        GatherCase{"LinesThenArguments",
                   "-p3:115200\nboot.hex\n",
                   {"app.hex"},
                   {"-p3:115200", "boot.hex", "app.hex"}},
        GatherCase{"NoFinalLineEnd", "-p3", {}, {"-p3"}},
        GatherCase{"CrLfLineEnds", "-p3\r\n-w1\r\n", {}, {"-p3", "-w1"}},
        GatherCase{"TrailingBlanksRemoved", "-o \t \r\n-w1\x01\n", {}, {"-o", "-w1"}},
        GatherCase{"ArgumentsKeepTheirSpaces", "", {"-o "}, {"-o "}},
        GatherCase{"BlankLineEnds", "-p3\n\n-w1\n", {"a.hex"}, {"-p3", "a.hex"}},
        GatherCase{"CrLfBlankLineEnds", "-p3\r\n\r\n-w1\r\n", {}, {"-p3"}},
        // A CR alone ends a line too, as old Mac editors and some tools
        // write it: otherwise "-v" CR "-e" would be the one item "-v".
        GatherCase{"CrOnlyLineEnds", "-v\r-e\r", {"a.hex"}, {"-v", "-e", "a.hex"}},
        GatherCase{"CrOnlyThenName", "-v\rapp.hex", {}, {"-v", "app.hex"}},
        GatherCase{"CrOnlyAfterPath", "-p/dev/ttyUSB0\r-e\r", {}, {"-p/dev/ttyUSB0", "-e"}},
        GatherCase{"MixedLineEnds", "-p3\r\n-w1\r-o\n-v", {}, {"-p3", "-w1", "-o", "-v"}},
        GatherCase{"CrCrIsABlankLine", "-v\r\r-e\r", {"a.hex"}, {"-v", "a.hex"}},
        GatherCase{"ExactFitThenCrOnlyItem",
                   "-" + std::string(253, 'a') + "\r-o\r",
                   {},
                   {"-" + std::string(253, 'a')},
                   "-o",
                   kUnread},
        GatherCase{"CrPastTheStoreThenItem",
                   "-" + std::string(254, 'a') + "\r-o",
                   {},
                   {"-" + std::string(254, 'a')},
                   "-o",
                   kUnread},
        GatherCase{"CrPastTheStoreThenBlankLine",
                   "-" + std::string(254, 'a') + "\r\r-o",
                   {"a.hex"},
                   {"-" + std::string(254, 'a'), "a.hex"}},
        // A NUL would end the item there and drop the rest of its line: the
        // line is refused, by the text before the NUL.
        GatherCase{"NulInsideLine", std::string("-p3\n-e\0junk\n", 12), {}, {"-p3"}, "-e", kNul},
        GatherCase{"NulAtLineStart", std::string("\0-e\n", 4), {"a.hex"}, {}, "", kNul},
        GatherCase{"Utf16WithoutMark", std::string("-\0e\0\n\0", 6), {}, {}, "-", kNul},
        GatherCase{"NulBelowBlankLine", std::string("-p3\n\n\0\n", 7), {}, {"-p3"}},
        GatherCase{"LeadingSpaceEnds", "-p3\n -w1\n-o\n", {}, {"-p3"}},
        GatherCase{"LeadingTabEnds", "\t-w1\n-o\n", {"a.hex"}, {"a.hex"}},
        // A UTF-8 byte-order mark, as Notepad writes it, is skipped at the
        // start of the file only, and takes no room in the store. The
        // mark's first byte without the rest is above 127: a blank line.
        GatherCase{"ByteOrderMark", "\xEF\xBB\xBF-p3\r\n-w1\r\n", {"a.hex"}, {"-p3", "-w1", "a.hex"}},
        GatherCase{"ByteOrderMarkThenBlankLine", "\xEF\xBB\xBF\r\n-p3\n", {"a.hex"}, {"a.hex"}},
        GatherCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", {"a.hex"}, {"a.hex"}},
        GatherCase{"PartOfAByteOrderMark", "\xEF\xBB-p3\n", {"a.hex"}, {"a.hex"}},
        GatherCase{"ByteOrderMarkOnSecondLine", "-p3\n\xEF\xBB\xBF-w1\n", {"a.hex"}, {"-p3", "a.hex"}},
        GatherCase{"ByteOrderMarkTakesNoStore",
                   "\xEF\xBB\xBF-w" + std::string(253, '0') + "\n",
                   {},
                   {"-w" + std::string(253, '0')}},
        GatherCase{"NotesBelowBlankLine", "-p3\n\n; notes\n-w2\n", {}, {"-p3"}},
        GatherCase{"PrintableLinesAreNames", ";not a note\n# nor this\n", {}, {";not a note", "# nor this"}},
        // Nine items at most, the settings file's first; the tenth is kept
        // aside to be refused by name.
        GatherCase{"NineLinesThenAnArgument",
                   repeat("-o\n", 9),
                   {"-x", "a.hex"},
                   std::vector<std::string>(9, "-o"),
                   "-x",
                   kTenth},
        GatherCase{"NineItemsExactly",
                   repeat("-o\n", 4),
                   {"1", "2", "3", "4", "5"},
                   {"-o", "-o", "-o", "-o", "1", "2", "3", "4", "5"}},
        GatherCase{
            "TenLines", repeat("-o\n", 9) + "-w1\n", {}, std::vector<std::string>(9, "-o"), "-w1", kTenth},
        GatherCase{
            "NineLinesThenBlank", repeat("-o\n", 9) + "\n-w1\n", {}, std::vector<std::string>(9, "-o")},
        GatherCase{"FiveLinesFourArguments",
                   repeat("-l\n", 5),
                   {"1", "2", "3", "4", "5", "6"},
                   {"-l", "-l", "-l", "-l", "-l", "1", "2", "3", "4"},
                   "5",
                   kTenth},
        GatherCase{"TwelveArguments",
                   std::nullopt,
                   {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
                   {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
                   "10",
                   kTenth},
        // The 256-byte store. A line whose text runs past its end is
        // refused by the piece that fits (one character less than the space
        // left), rather than taken as a shorter item: a read count, a speed
        // or a file name cut short is another valid one.
        GatherCase{"LongLineCut",
                   "-p" + std::string(298, '7') + "\n-o\n",
                   {"a.hex"},
                   {},
                   "-p" + std::string(253, '7'),
                   kCut},
        GatherCase{"SecondLineCut",
                   "-" + std::string(199, 'a') + "\n-" + std::string(99, 'b') + "\n-o\n",
                   {},
                   {"-" + std::string(199, 'a')},
                   "-" + std::string(53, 'b'),
                   kCut},
        GatherCase{"ReadCountCut",
                   std::string(237, 'x') + "\n-r0x08000000:0x10000\n",
                   {},
                   {std::string(237, 'x')},
                   "-r0x08000000:0x10",
                   kCut},
        GatherCase{"OneCharacterLeft",
                   "-" + std::string(252, 'a') + "\n-o\n",
                   {},
                   {"-" + std::string(252, 'a')},
                   "-",
                   kCut},
        // Blanks trimmed from a cut piece are not the end of its line.
        GatherCase{"TrimmedPieceContinuesLine", kLine250 + "     -o\n-w1\n", {}, {}, kLine250, kCut},
        // An item line that a full store leaves unread before the first
        // blank line is refused too.
        GatherCase{"ExactFitThenItem",
                   "-" + std::string(253, 'a') + "\n-o\n",
                   {},
                   {"-" + std::string(253, 'a')},
                   "-o",
                   kUnread},
        GatherCase{"FullStoreThenItem",
                   std::string(251, 'x') + "\n-v\n-r0x08000000:16  \n",
                   {},
                   {std::string(251, 'x'), "-v"},
                   "-r0x08000000:16",
                   kUnread},
        GatherCase{"NineItemsFillTheStore",
                   repeat("-o\n", 8) + std::string(231, 'x') + "\n-l\n",
                   {},
                   {"-o", "-o", "-o", "-o", "-o", "-o", "-o", "-o", std::string(231, 'x')},
                   "-l",
                   kTenth},
        // Blanks alone past the end of the store change nothing: they end
        // the item, and a blank line or the end of the file may follow.
        GatherCase{"ExactFitThenBlankLine",
                   "-" + std::string(253, 'a') + "\n\n-o\n",
                   {"a.hex"},
                   {"-" + std::string(253, 'a'), "a.hex"}},
        GatherCase{"ExactFitAtEndOfFile",
                   "-" + std::string(254, 'a'),
                   {"a.hex"},
                   {"-" + std::string(254, 'a'), "a.hex"}},
        GatherCase{
            "LineEndPastTheStore", "-" + std::string(254, 'a') + "\n", {}, {"-" + std::string(254, 'a')}},
        GatherCase{"BlanksPastTheStoreThenBlankLine",
                   kLine250 + std::string(10, ' ') + "\r\n\r\n-o\n",
                   {"a.hex"},
                   {kLine250, "a.hex"}},
        GatherCase{"BlanksPastTheStoreThenItem",
                   kLine250 + std::string(10, ' ') + "\n-o\n",
                   {},
                   {kLine250},
                   "-o",
                   kUnread}),
    CaseName());

// ---------------------------------------------------------------------------
// process_items, with vantrel.ini and hex files in the working directory

const std::string kOneByteAtFlashBase = ":020000040800F2\n:0100000055AA\n";

class ProcessItems : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_program_state();
    }

    int run(std::vector<std::string> args)
    {
        ArgumentVector arguments = main_arguments(std::move(args));
        StderrCapture capture;
        const int result = process_items(arguments.count(), arguments.data());
        messages = capture.take();
        return result;
    }

    std::string messages;
};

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
    dir().write("a.hex", ":020000040800F2\n:020000001122CB\n");
    dir().write("b.hex", ":020000040800F2\n:0100000033CC\n");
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

// -r runs instead of a write. From the settings file it would replace the
// write that the command line asks for: refused. On the command line the
// read runs, and a line says the files are not written.
struct ReadWithFilesCase {
    const char* name;
    std::string settings_file;
    std::vector<std::string> args;
    int result;
    std::string messages;
};

class ReadWithFiles : public ProcessItems, public testing::WithParamInterface<ReadWithFilesCase> {};

TEST_P(ReadWithFiles, RefusedFromTheFileSaidOnTheCommandLine)
{
    dir().write("app.hex", kOneByteAtFlashBase);
    if (!GetParam().settings_file.empty())
        dir().write("vantrel.ini", GetParam().settings_file);
    EXPECT_EQ(run(GetParam().args), GetParam().result);
    EXPECT_EQ(messages, GetParam().messages);
}

const std::string kLoaded = "Loading \"app.hex\"...OK.\n";
const std::string kReadFromFile = "-r in vantrel.ini would run instead of writing the loaded files: give the "
                                  "read on the command line, or remove it from vantrel.ini.\n";
const std::string kReadFirst = "-r comes first and runs instead of writing the loaded files.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWithFiles,
    testing::Values(
        ReadWithFilesCase{
            "ReadInFileFileOnCommandLine", "-r0x08000000:16\n", {"app.hex"}, 1, kLoaded + kReadFromFile},
        ReadWithFilesCase{"ReadAndFileInFile", "app.hex\n-r0x08000000:16\n", {}, 1, kLoaded + kReadFromFile},
        ReadWithFilesCase{"ReadInFileAlone", "-r0x08000000:16\n", {}, 0, ""},
        // A read of 0 bytes on the command line cancels the file's read.
        ReadWithFilesCase{"ReadInFileCancelled", "-r0x08000000:16\n", {"-r0:", "app.hex"}, 0, kLoaded},
        ReadWithFilesCase{"ReadOnCommandLine", "", {"app.hex", "-r0x08000000:16"}, 0, kLoaded + kReadFirst},
        ReadWithFilesCase{
            "ReadOnCommandLineFileInFile", "app.hex\n", {"-r0x08000000:16"}, 0, kLoaded + kReadFirst},
        ReadWithFilesCase{"CommandLineReadOverridesFilesRead",
                          "-r0x08000000:16\n",
                          {"-r0x08000000:32", "app.hex"},
                          0,
                          kLoaded + kReadFirst},
        // -l wins over both, and its own line says so.
        ReadWithFilesCase{"LockOnCommandLine",
                          "-r0x08000000:16\n",
                          {"-l", "app.hex"},
                          0,
                          kLoaded + "-l comes first and runs instead of the read (-r) and writing the "
                                    "loaded files.\n"}),
    CaseName());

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
                       "Loading \"bad.hex\"...hex format error at line 4.\n"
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

// --write-unprotect and --write-protect among the other items.
TEST_F(ProcessItems, WriteProtectionRunsAloneOrNotAtAll)
{
    dir().write("app.hex", ":020000040800F2\n:0100000055AA\n");
    struct Case {
        std::vector<std::string> args;
        std::string messages;
    };
    const Case cases[] = {
        {{"--write-unprotect", "app.hex"},
         "Loading \"app.hex\"...OK.\n--write-unprotect runs alone, in a run of its own, and not with files to "
         "write.\n"},
        {{"-r0x08000000:16", "--write-protect=0"},
         "--write-protect runs alone, in a run of its own, and not with a read (-r).\n"},
        {{"--write-unprotect", "-l"}, "--write-unprotect runs alone, in a run of its own, and not with -l.\n"},
        {{"-u", "--write-unprotect"}, "--write-unprotect runs alone, in a run of its own, and not with -u.\n"},
        {{"-o", "--write-protect=1"}, "--write-protect runs alone, in a run of its own, and not with -o.\n"},
        {{"--write-protect=1", "-g"}, "--write-protect runs alone, in a run of its own, and not with -g.\n"},
        {{"--write-unprotect", "--write-protect=0"},
         "Bad option \"--write-protect=0\".\n--write-unprotect and --write-protect go in runs of their own, one "
         "after the other.\n"},
    };
    for (const Case& c : cases) {
        reset_program_state();
        EXPECT_EQ(run(c.args), 1) << c.messages;
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(ProcessItems, WriteProtectionGoesWithTheLinkOptionsAndInTheSettingsFile)
{
    dir().write("vantrel.ini", "-p/dev/null:57600\n--write-protect=0-1\n");
    EXPECT_EQ(run({"-i", "-w1"}), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(settings.write_protection, WriteProtectionRequest::protect);
    EXPECT_EQ(settings.protect_code_count, 2u);
    EXPECT_TRUE(settings.show_device);

    // From the settings file beside a read on the command line: refused
    // before the port opens, whichever comes from where.
    reset_program_state();
    dir().write("vantrel.ini", "--write-unprotect\n");
    EXPECT_EQ(run({"-r0x08000000:4"}), 1);
    EXPECT_EQ(messages, "--write-unprotect runs alone, in a run of its own, and not with a read (-r).\n");
}

// Each long option is one item among the nine.
TEST_F(ProcessItems, WriteProtectionCountsAsOneItem)
{
    EXPECT_EQ(run({"-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "--write-unprotect", "-i"}), 1);
    EXPECT_EQ(messages, "Too many items: \"-i\" is the tenth, and at most nine are taken.\n");
}

}   // namespace
