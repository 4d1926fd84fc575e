// Which items combine with which: what runs alone, what runs instead of
// what, and where the settings file may not replace the command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records.h"
#include "tests/front/process_items.h"
#include "tests/support/case_name.h"

namespace {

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
const std::string kEmptyRead = "-r with a count of 0 reads nothing, and does not go with files to write: "
                               "give the count, or leave -r out.\n";
const std::string kReadFirst = "-r comes first and runs instead of writing the loaded files.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWithFiles,
    testing::Values(
        ReadWithFilesCase{
            "ReadInFileFileOnCommandLine", "-r0x08000000:16\n", {"app.hex"}, 1, kLoaded + kReadFromFile},
        ReadWithFilesCase{"ReadAndFileInFile", "app.hex\n-r0x08000000:16\n", {}, 1, kLoaded + kReadFromFile},
        ReadWithFilesCase{"ReadInFileAlone", "-r0x08000000:16\n", {}, 0, ""},
        // A read of 0 bytes beside a write is more likely a script's unset
        // count than a wish to write: refused, from either source.
        ReadWithFilesCase{
            "EmptyReadOnCommandLine", "-r0x08000000:16\n", {"-r0:0", "app.hex"}, 1, kLoaded + kEmptyRead},
        ReadWithFilesCase{"EmptyReadInFile", "-r0x08000000:0\n", {"app.hex"}, 1, kLoaded + kEmptyRead},
        ReadWithFilesCase{"EmptyReadAlone", "", {"-r0x08000000:0"}, 0, ""},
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

// --write-unprotect and --write-protect among the other items.
TEST_F(ProcessItems, WriteProtectionRunsAloneOrNotAtAll)
{
    dir().write("app.hex", ":020000040800F2\n:0100000055AA\n:00000001FF\n");
    struct Case {
        std::vector<std::string> args;
        std::string messages;
    };
    const Case cases[] = {
        {{"--write-unprotect", "app.hex"},
         "Loading \"app.hex\"...OK.\n--write-unprotect runs alone, in a run of its own, and not with files "
         "to "
         "write.\n"},
        {{"-r0x08000000:16", "--write-protect=0"},
         "--write-protect runs alone, in a run of its own, and not with a read (-r).\n"},
        {{"--write-unprotect", "-l"},
         "--write-unprotect runs alone, in a run of its own, and not with -l.\n"},
        {{"-u", "--write-unprotect"},
         "--write-unprotect runs alone, in a run of its own, and not with -u.\n"},
        {{"-o", "--write-protect=1"}, "--write-protect runs alone, in a run of its own, and not with -o.\n"},
        {{"--write-protect=1", "-g"}, "--write-protect runs alone, in a run of its own, and not with -g.\n"},
        {{"--write-protect=0", "-e"}, "--write-protect runs alone, in a run of its own, and not with -e.\n"},
        {{"-v", "--write-protect=0"}, "--write-protect runs alone, in a run of its own, and not with -v.\n"},
        {{"--write-unprotect", "-e"},
         "--write-unprotect runs alone, in a run of its own, and not with -e.\n"},
        {{"--write-unprotect", "--write-protect=0"},
         "Bad option \"--write-protect=0\".\n--write-unprotect and --write-protect go in runs of their own, "
         "one "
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

// A read of 0 bytes means no read only alone, or beside options that
// change nothing on the device: beside an operation it is refused.
TEST_F(ProcessItems, EmptyReadGoesWithNoOperation)
{
    struct Case {
        std::vector<std::string> args;
        int result;
        std::string messages;
    };
    const std::string kBeside = "-r with a count of 0 reads nothing, and does not go with ";
    const std::string kTail = ": give the count, or leave -r out.\n";
    const Case cases[] = {
        {{"-r0x08000000:0", "-l"}, 1, kBeside + "-l" + kTail},
        {{"-u", "-r0:0"}, 1, kBeside + "-u" + kTail},
        {{"-r0:0", "-i"}, 1, kBeside + "-i" + kTail},
        {{"-r0:0", "-g"}, 1, kBeside + "-g" + kTail},
        {{"-r0:0", "--write-unprotect"}, 1, kBeside + "--write-unprotect" + kTail},
        {{"-r0:0", "-e", "-v", "-o", "-w1", "-p3"}, 0, ""},
        // A later read with a count replaces it.
        {{"-r0:0", "-r0x08000000:4", "-i"}, 0, ""},
    };
    for (const Case& c : cases) {
        reset_program_state();
        EXPECT_EQ(run(c.args), c.result) << c.messages;
        EXPECT_EQ(messages, c.messages);
    }
}

// --probe sends nothing but the synchronisation, GET and GET ID: beside it
// files, -r and the other operations are refused, from vantrel.ini too; the
// link's options go with it.
TEST_F(ProcessItems, ProbeRunsAloneFromWhereverTheOthersCome)
{
    dir().write("app.hex", kOneByteAtFlashBase);
    struct Case {
        std::string settings_file;
        std::vector<std::string> args;
        std::string messages;
    };
    const std::string kAlone = "--probe runs alone, in a run of its own, and not with ";
    const Case cases[] = {
        {"", {"--probe", "app.hex"}, "Loading \"app.hex\"...OK.\n" + kAlone + "files to write.\n"},
        {"-r0x08000000:16\n", {"--probe"}, kAlone + "a read (-r).\n"},
        {"--probe\n", {"-l"}, kAlone + "-l.\n"},
        {"-u\n", {"--probe"}, kAlone + "-u.\n"},
        {"", {"--probe", "--write-unprotect"}, kAlone + "--write-unprotect.\n"},
        {"", {"-i", "--probe"}, kAlone + "-i.\n"},
        {"", {"--probe", "-g"}, kAlone + "-g.\n"},
    };
    for (const Case& c : cases) {
        reset_program_state();
        dir().write("vantrel.ini", c.settings_file);
        EXPECT_EQ(run(c.args), 1) << c.messages;
        EXPECT_EQ(messages, c.messages);
    }
    reset_program_state();
    dir().write("vantrel.ini", "-p/dev/null:57600\n-c5\n-w1\n");
    EXPECT_EQ(run({"--probe"}), 0);
    EXPECT_EQ(messages, "");
    EXPECT_TRUE(settings.probe);
    EXPECT_EQ(settings.polarity, 5u);
}

}   // namespace
