#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "front/flow.h"
#include "front/settings.h"
#include "front/temp_dir.h"
#include "front/usage_text.h"
#include "image/memory_image.h"
#include "support/fake_port.h"
#include "support/program_state.h"

namespace {

const char* const kPause = "\nType Enter to exit...";

// Standard input from /dev/null while a test runs, so that a pause, wanted or
// not, returns at once.
class StdinFromNull {
public:
    StdinFromNull() : saved_(dup(0))
    {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
    }
    ~StdinFromNull()
    {
        dup2(saved_, 0);
        close(saved_);
        std::clearerr(stdin);
    }
    StdinFromNull(const StdinFromNull&) = delete;
    StdinFromNull& operator=(const StdinFromNull&) = delete;

private:
    int saved_;
};

TEST(Usage, BannerThenEightLines)
{
    testing::internal::CaptureStderr();
    print_usage();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mark_banner(text), kUsage);
    EXPECT_EQ(text.find('\n'), text.find("\n\n"));   // the banner is one line
}

// ---------------------------------------------------------------------------
// wait_on_exit

struct WaitCase {
    std::uint32_t wait_mode;
    int result;
    bool pauses;
};

class WaitOnExit : public testing::TestWithParam<WaitCase> {
protected:
    void SetUp() override { reset_program_state(); }
    StdinFromNull stdin_;
};

TEST_P(WaitOnExit, PausesWhenAsked)
{
    settings.wait_mode = GetParam().wait_mode;
    testing::internal::CaptureStderr();
    wait_on_exit(GetParam().result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().pauses ? kPause : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, WaitOnExit,
                         testing::Values(WaitCase{0, 0, false}, WaitCase{0, 1, false},
                                         WaitCase{1, 0, false}, WaitCase{1, 1, true},
                                         WaitCase{1, 6, true}, WaitCase{2, 0, true},
                                         WaitCase{2, 3, true}, WaitCase{3, 1, false},
                                         WaitCase{0x101, 1, false}, WaitCase{0x102, 0, false},
                                         WaitCase{0xFFFFFFFF, 2, false}));

// ---------------------------------------------------------------------------
// plan_write

struct PlanCase {
    const char* name;
    std::vector<std::uint32_t> addresses;   // one byte stored at each
    bool option_write;
    WritePlan plan;
    std::string messages;
};

class PlanWrite : public testing::TestWithParam<PlanCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(PlanWrite, ReportsAndPlans)
{
    const PlanCase& c = GetParam();
    for (std::uint32_t a : c.addresses)
        store_byte(a, 0xA5);
    settings.option_write = c.option_write;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plan_write(), c.plan);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
}

const std::string kProgramLine = "Loaded program address range is 0x08000000-0x08003a17.\n";
const std::string kOptionLine = "Loaded option byte address range is 0x1ffff800-0x1ffff80f.\n";
const std::string kHint = "Specify -o to enable option byte programming.\n";

INSTANTIATE_TEST_SUITE_P(
    Images, PlanWrite,
    testing::Values(
        PlanCase{"Nothing", {}, true, 0, ""},
        PlanCase{"Program", {0x08000000, 0x08003A17}, false, kPlanProgram, kProgramLine},
        PlanCase{"OneByteProgram", {0x08000000}, false, kPlanProgram,
                 "Loaded program address range is 0x08000000-0x08000000.\n"},
        PlanCase{"ProgramAboveFlashBase", {0x08004000, 0x08004FFF}, true, 0, ""},
        PlanCase{"ProgramOneAboveBase", {0x08000001, 0x08003A17}, false, 0, ""},
        PlanCase{"OptionsWithoutO", {0x1FFFF800, 0x1FFFF80F}, false, 0, kOptionLine + kHint},
        PlanCase{"OptionsWithO", {0x1FFFF800, 0x1FFFF80F}, true, kPlanOptions, kOptionLine},
        PlanCase{"OptionBaseNotWordAligned", {0x1FFFF802, 0x1FFFF80F}, true, 0, ""},
        PlanCase{"OneOptionByte", {0x1FF80000}, true, kPlanOptions,
                 "Loaded option byte address range is 0x1ff80000-0x1ff80000.\n"},
        PlanCase{"BothWithoutO", {0x08000000, 0x08003A17, 0x1FFFF800, 0x1FFFF80F}, false, kPlanProgram,
                 kProgramLine + kOptionLine + kHint},
        PlanCase{"BothWithO", {0x1FFFF800, 0x1FFFF80F, 0x08000000, 0x08003A17}, true,
                 kPlanProgram | kPlanOptions, kProgramLine + kOptionLine},
        PlanCase{"OptionsWithProgramAboveBase", {0x08000100, 0x1FFFF800, 0x1FFFF80F}, true, kPlanOptions,
                 kOptionLine}),
    [](const testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The whole run, in the working directory of a test, over the test port layer

class RunProgram : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        reset_program_state();
        dir().write("app.hex", ":020000040800F2\n:0100000055AA\n");
        dir().write("high.hex", ":020000040800F2\n:01400000556A\n");
        dir().write("options.hex", ":020000041FFFDC\n:10F80000AA5500FF00FF00FF00FF00FF00FF00FF00\n");
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "vantrel");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        const int result = run_program(static_cast<int>(args.size()), argv.data());
        messages = mark_banner(testing::internal::GetCapturedStderr());
        return result;
    }

    // A boot loader that answers synchronisation and GET, and nothing after.
    static void device_answers_get()
    {
        fake_reply({0x79, 0x79, 6, 0x31, 0x00, 0x11, 0x31, 0x44, 0x82, 0x92, 0x79});
    }

    // The first command after synchronisation (7F) and GET (00 FF).
    static std::vector<std::uint8_t> first_command()
    {
        const std::vector<std::uint8_t> sent = fake_sent_bytes();
        if (sent.size() < 5)
            return {};
        return {sent[3], sent[4]};
    }

    StdinFromNull stdin_;
    std::string messages;
};

TEST_F(RunProgram, NoItemsShowsUsage)
{
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(messages, kUsage);
    EXPECT_TRUE(fake_port.events.empty());
}

TEST_F(RunProgram, WaitModeTwoAlwaysPauses)
{
    dir().write("vantrel.ini", "-w2\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(messages, kUsage + kPause);
}

TEST_F(RunProgram, BadOptionShowsUsageAndPausesInModeOne)
{
    dir().write("vantrel.ini", "-w1\n");
    EXPECT_EQ(run({"-x"}), 1);
    EXPECT_EQ(messages, kUsage + kPause);
}

TEST_F(RunProgram, ModeOneDoesNotPauseOnSuccess)
{
    dir().write("vantrel.ini", "-w1\n");
    EXPECT_EQ(run({"high.hex"}), 0);
    EXPECT_EQ(messages, "Loading \"high.hex\"...OK.\n" + kUsage);
}

TEST_F(RunProgram, HexFileFailureHasNoUsage)
{
    EXPECT_EQ(run({"-w1", "missing.hex", "app.hex"}), 2);
    EXPECT_EQ(messages, std::string("Loading \"missing.hex\"...Unable to open.\n") + kPause);
    EXPECT_TRUE(fake_port.events.empty());
}

TEST_F(RunProgram, ProgramAboveFlashBaseIsNotReported)
{
    EXPECT_EQ(run({"high.hex"}), 0);
    EXPECT_EQ(messages, "Loading \"high.hex\"...OK.\n" + kUsage);
    EXPECT_TRUE(fake_port.events.empty());
}

TEST_F(RunProgram, OptionBytesWithoutOGiveTheHint)
{
    EXPECT_EQ(run({"options.hex"}), 0);
    EXPECT_EQ(messages, "Loading \"options.hex\"...OK.\n"
                        "Loaded option byte address range is 0x1ffff800-0x1ffff80f.\n"
                        "Specify -o to enable option byte programming.\n" + kUsage);
    EXPECT_TRUE(fake_port.events.empty());
}

// Which device operation runs: protection wins over a read, a read over
// loaded hex files. The scripted boot loader stops answering after GET, so
// each operation fails with its own result code.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::uint8_t> first_command;
    int result;
    bool ranges_reported;
};

class OperationChoice : public RunProgram, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(OperationChoice, FirstCommandAfterGet)
{
    device_answers_get();
    EXPECT_EQ(run(GetParam().args), GetParam().result) << messages;
    EXPECT_EQ(first_command(), GetParam().first_command) << messages;
    EXPECT_EQ(messages.find("Loaded ") != std::string::npos, GetParam().ranges_reported) << messages;
    EXPECT_EQ(messages.find("Write memory:"), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OperationChoice,
    testing::Values(
        ChoiceCase{"LockWinsOverReadAndFiles", {"-r0x08000000:16", "app.hex", "-l"}, {0x82, 0x7D}, 4, false},
        ChoiceCase{"LastProtectionModeWins", {"-l", "-u", "-r0x08000000:16"}, {0x92, 0x6D}, 4, false},
        ChoiceCase{"ReadWinsOverFiles", {"app.hex", "-r0x08000000:16", "options.hex", "-o"}, {0x11, 0xEE}, 3, false},
        ChoiceCase{"ProgramIsErasedFirst", {"app.hex", "options.hex", "-o"}, {0x44, 0xBB}, 4, true},
        ChoiceCase{"OptionsOnlyAreWrittenWithoutErase", {"options.hex", "-o"}, {0x31, 0xCE}, 3, true}),
    [](const testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.name); });

TEST_F(RunProgram, ReadCountZeroIsNoRead)
{
    EXPECT_EQ(run({"-r0x08000000:0"}), 0);
    EXPECT_EQ(messages, kUsage);
    EXPECT_TRUE(fake_port.events.empty());
}

}  // namespace
