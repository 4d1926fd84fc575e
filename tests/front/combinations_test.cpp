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

}   // namespace
