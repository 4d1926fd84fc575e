#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records.h"
#include "front/options.h"
#include "tests/support/case_name.h"
#include "tests/support/program_state.h"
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

}   // namespace
