#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/settings.h"
#include "tests/support/argument_vector.h"
#include "tests/support/case_name.h"
#include "tests/support/program_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

namespace {

// One long option item: its result, what it says, and the codes it leaves.
struct LongOptionCase {
    const char* name;
    std::string item;
    int result;
    std::string messages;
    std::vector<unsigned> codes = {};
};

class LongOption : public testing::TestWithParam<LongOptionCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(LongOption, ResultMessagesAndCodes)
{
    const LongOptionCase& c = GetParam();
    StderrCapture capture;
    EXPECT_EQ(handle_option(c.item.c_str()), c.result);
    EXPECT_EQ(capture.take(), c.messages);
    if (c.result != 0)
        return;
    std::vector<unsigned> codes(settings.protect_codes, settings.protect_codes + settings.protect_code_count);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(settings.write_protection, c.codes.empty() ? WriteProtectionRequest::unprotect
                                                         : WriteProtectionRequest::protect);
}

std::string bad(const std::string& item, const std::string& reason = "")
{
    return "Bad option \"" + item + "\".\n" + (reason.empty() ? "" : reason + "\n");
}

const std::string kForm = "--write-protect= takes codes and ascending ranges, such as 0,1 or 0-3 or 0,4-7.";
const std::string kRange = "A write protection code is a number from 0 to 255.";

std::vector<unsigned> all_codes()
{
    std::vector<unsigned> codes;
    for (unsigned i = 0; i < 256; ++i)
        codes.push_back(i);
    return codes;
}

INSTANTIATE_TEST_SUITE_P(
    Items, LongOption,
    testing::Values(
        LongOptionCase{"Unprotect", "--write-unprotect", 0, ""},
        LongOptionCase{"OneCode", "--write-protect=0", 0, "", {0}},
        LongOptionCase{"ListAndRanges", "--write-protect=0,4-7,2", 0, "", {0, 4, 5, 6, 7, 2}},
        LongOptionCase{"AllCodes", "--write-protect=0-255", 0, "", all_codes()},
        // Exact names, lower case, no abbreviations, = required.
        LongOptionCase{"UpperCase", "--WRITE-UNPROTECT", 1, bad("--WRITE-UNPROTECT")},
        LongOptionCase{"Abbreviated", "--write-unprot", 1, bad("--write-unprot")},
        LongOptionCase{"UnprotectWithValue", "--write-unprotect=1", 1, bad("--write-unprotect=1")},
        LongOptionCase{"TrailingSpace", "--write-unprotect ", 1, bad("--write-unprotect ")},
        LongOptionCase{"OtherLongOption", "--erase", 1, bad("--erase")},
        LongOptionCase{"ProtectWithoutCodes", "--write-protect", 1, bad("--write-protect", kForm)},
        LongOptionCase{"ProtectSpaceNotEquals", "--write-protect 1", 1, bad("--write-protect 1")},
        LongOptionCase{"EmptyList", "--write-protect=", 1, bad("--write-protect=", kForm)},
        LongOptionCase{"TrailingComma", "--write-protect=0,", 1, bad("--write-protect=0,", kForm)},
        LongOptionCase{"TextAfterList", "--write-protect=0,1x", 1, bad("--write-protect=0,1x", kForm)},
        LongOptionCase{"SpaceInList", "--write-protect=0, 1", 1, bad("--write-protect=0, 1", kForm)},
        LongOptionCase{"Hexadecimal", "--write-protect=0x1", 1, bad("--write-protect=0x1", kForm)},
        LongOptionCase{"Negative", "--write-protect=-1", 1, bad("--write-protect=-1", kForm)},
        LongOptionCase{"CodeTooLarge", "--write-protect=256", 1, bad("--write-protect=256", kRange)},
        LongOptionCase{"RangeEndTooLarge", "--write-protect=250-300", 1, bad("--write-protect=250-300", kRange)},
        LongOptionCase{"Descending", "--write-protect=7-4", 1,
                       bad("--write-protect=7-4", "The range 7-4 does not ascend: a range is given as low-high.")},
        LongOptionCase{"OneCodeRange", "--write-protect=3-3", 1,
                       bad("--write-protect=3-3", "The range 3-3 does not ascend: a range is given as low-high.")},
        LongOptionCase{"Duplicate", "--write-protect=1,0-3", 1,
                       bad("--write-protect=1,0-3", "Code 1 is given twice.")}),
    CaseName());

// process_items with the settings file in a scratch directory.
class WriteProtectionItems : public InScratchDir {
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

TEST_F(WriteProtectionItems, RunsAloneOrNotAtAll)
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

TEST_F(WriteProtectionItems, GoesWithTheLinkOptionsAndInTheSettingsFile)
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
TEST_F(WriteProtectionItems, CountsAsOneItem)
{
    EXPECT_EQ(run({"-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "-w1", "--write-unprotect", "-i"}), 1);
    EXPECT_EQ(messages, "Too many items: \"-i\" is the tenth, and at most nine are taken.\n");
}

}   // namespace
