// --option=NAME=VALUE[,...]: the pairs taken in order, each form that is
// not one refused with its reason, and the items it does not run beside.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/records.h"
#include "front/options.h"
#include "tests/front/process_items.h"
#include "tests/support/case_name.h"

namespace {

struct OptionNamesCase {
    const char* name;
    std::string item;
    std::string reason;   // empty: taken
    std::vector<std::pair<std::string, std::uint32_t>> pairs = {};
};

class OptionNames : public testing::TestWithParam<OptionNamesCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(OptionNames, PairsOrTheReason)
{
    const OptionNamesCase& c = GetParam();
    StderrCapture capture;
    const int result = handle_option(c.item.c_str());
    const std::string messages = capture.take();
    if (!c.reason.empty()) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(messages, "Bad option \"" + c.item + "\".\n" + c.reason + "\n");
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages, "");
    std::vector<std::pair<std::string, std::uint32_t>> pairs;
    for (std::uint8_t i = 0; i < settings.option_change_count; ++i)
        pairs.emplace_back(settings.option_changes[i].name, settings.option_changes[i].value);
    EXPECT_EQ(pairs, c.pairs);
}

const std::string kForm = "--option= takes NAME=VALUE pairs, such as --option=nBOOT_SEL=0 or "
                          "--option=IWDG_SW=0,WWDG_SW=1; a value is decimal or 0x hexadecimal.";

INSTANTIATE_TEST_SUITE_P(
    Items, OptionNames,
    testing::Values(
        OptionNamesCase{"one", "--option=nBOOT_SEL=0", "", {{"nBOOT_SEL", 0}}},
        OptionNamesCase{"several_in_order",
                        "--option=IWDG_SW=0,wwdg_sw=1,BORR_LEV=0x3",
                        "",
                        {{"IWDG_SW", 0}, {"wwdg_sw", 1}, {"BORR_LEV", 3}}},
        // A leading 0 is decimal, not octal.
        OptionNamesCase{"leading_zero_decimal", "--option=Data0=010", "", {{"Data0", 10}}},
        OptionNamesCase{"none", "--option", kForm}, OptionNamesCase{"empty", "--option=", kForm},
        OptionNamesCase{"no_value", "--option=nBOOT_SEL", kForm},
        OptionNamesCase{"empty_value", "--option=nBOOT_SEL=", kForm},
        OptionNamesCase{"no_name", "--option==1", kForm},
        OptionNamesCase{"trailing_comma", "--option=nBOOT_SEL=0,", kForm},
        OptionNamesCase{"not_a_number", "--option=nBOOT_SEL=x", kForm},
        OptionNamesCase{"hex_without_digits", "--option=nBOOT_SEL=0x", kForm},
        OptionNamesCase{"space_in_name", "--option=nBOOT SEL=0", kForm},
        OptionNamesCase{"too_large", "--option=Data0=4294967296", "An option field's value fits 32 bits."},
        OptionNamesCase{"twice", "--option=nBOOT_SEL=0,NBOOT_SEL=1", "NBOOT_SEL is given twice."},
        OptionNamesCase{"name_too_long", "--option=ABCDEFGHIJKLMNOPQRSTUVWXYZ=1",
                        "No option field has so long a name."},
        OptionNamesCase{"seventeen_fields",
                        "--option=A=1,B=1,C=1,D=1,E=1,F=1,G=1,H=1,I=1,J=1,K=1,L=1,M=1,N=1,O=1,P=1,Q=1",
                        "--option takes at most 16 fields a run."}),
    CaseName());

// Beside any other operation, -e or -v, --option is a bad option, from the
// settings file too; -i and the link options go with it.
TEST_F(ProcessItems, OptionRunsAlone)
{
    const std::string kAlone = "--option runs alone, in a run of its own, and not with ";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--option=nBOOT_SEL=0", "-r0x08000000:16"}, kAlone + "a read (-r).\n"},
        {{"-l", "--option=nBOOT_SEL=0"}, kAlone + "-l.\n"},
        {{"--option=nBOOT_SEL=0", "-u"}, kAlone + "-u.\n"},
        {{"--option=nBOOT_SEL=0", "-o"}, kAlone + "-o.\n"},
        {{"--option=nBOOT_SEL=0", "-g"}, kAlone + "-g.\n"},
        {{"--option=nBOOT_SEL=0", "-e"}, kAlone + "-e.\n"},
        {{"--option=nBOOT_SEL=0", "-v"}, kAlone + "-v.\n"},
        {{"--option=nBOOT_SEL=0", "--write-unprotect"}, kAlone + "--write-unprotect.\n"},
        {{"--write-protect=0", "--option=nBOOT_SEL=0"}, kAlone + "--write-protect.\n"},
        {{"--option=nBOOT_SEL=0", "--probe"}, kAlone + "--probe.\n"},
    };
    for (const auto& [args, expected] : cases) {
        reset_program_state();
        EXPECT_EQ(run(args), 1) << expected;
        EXPECT_EQ(messages, expected);
    }
    reset_program_state();
    dir().write("app.hex", kOneByteAtFlashBase);
    dir().write("vantrel.ini", "--option=nBOOT_SEL=0\n");
    EXPECT_EQ(run({"app.hex"}), 1);
    EXPECT_EQ(messages, "Loading \"app.hex\"...OK.\n" + kAlone + "files to write.\n");

    reset_program_state();
    dir().write("vantrel.ini", "-p/dev/null:57600\n--option=nBOOT_SEL=0\n");
    EXPECT_EQ(run({"-i", "-w1"}), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(settings.option_change_count, 1u);
    EXPECT_TRUE(settings.show_device);
}

}   // namespace
