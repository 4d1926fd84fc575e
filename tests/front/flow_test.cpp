#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/records.h"
#include "front/flow.h"
#include "image/memory_image.h"
#include "tests/front/usage_text.h"
#include "tests/support/argument_vector.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_port.h"
#include "tests/support/program_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

namespace {

// Begins with a newline and ends without one, so it can be appended to text that already ends its
// line; a blank line then comes before the prompt.
const char* const kPause = "\nType Enter to exit...";

// Standard input from /dev/null while a test runs, so that a pause, wanted or
// not, returns at once.
class StdinFromNull {
public:
    // The copy of descriptor 0 is taken in the initializer, before the body redirects it; taken
    // later, it would refer to /dev/null and the original input would be lost.
    StdinFromNull() : saved_(dup(0))
    {
        const int null = open("/dev/null", O_RDONLY);
        // After dup2, descriptor 0 holds its own reference to /dev/null, so the extra descriptor
        // can be closed at once.
        dup2(null, 0);
        close(null);
    }
    ~StdinFromNull()
    {
        dup2(saved_, 0);
        close(saved_);
        // Reading /dev/null sets the end-of-file flag in the stdin stream, and restoring the
        // descriptor does not reset it. Without this call, later reads in the same process could
        // still see end of input.
        std::clearerr(stdin);
    }
    // A copy would hold the same saved descriptor, and the second destructor would restore from
    // and close a descriptor that is already closed.
    StdinFromNull(const StdinFromNull&) = delete;
    StdinFromNull& operator=(const StdinFromNull&) = delete;

private:
    int saved_;
};

TEST(Usage, BannerThenEightLines)
{
    StderrCapture capture;
    print_usage(stderr);
    const std::string text = capture.take();
    EXPECT_EQ(mark_banner(text), kUsage);
    // The first newline must also be the start of the first blank line, so no line break can come
    // inside the banner.
    EXPECT_EQ(text.find('\n'), text.find("\n\n"));   // the banner is one line
}

// ---------------------------------------------------------------------------
// wait_on_exit

struct WaitCase {
    std::uint32_t wait_mode;
    // The exit status handed to wait_on_exit: 0 is success, and any other value counts as a
    // failure in mode 1.
    int result;
    bool pauses;
};

class WaitOnExit : public testing::TestWithParam<WaitCase> {
protected:
    void SetUp() override { reset_program_state(); }
    // As a fixture member it is in place before SetUp and stays until the test object is
    // destroyed, so it covers the whole test body.
    StdinFromNull stdin_;
};

TEST_P(WaitOnExit, PausesWhenAsked)
{
    settings.wait_mode = GetParam().wait_mode;
    StderrCapture capture;
    wait_on_exit(GetParam().result);
    EXPECT_EQ(capture.take(), GetParam().pauses ? kPause : "");
}

// Mode 0 does not pause, mode 1 pauses for a nonzero result and mode 2 pauses for either. Other
// values do not pause. 0x101 and 0x102 have low bytes 1 and 2, so they would fail here if the mode
// were cut to eight bits before the comparison.
INSTANTIATE_TEST_SUITE_P(Modes, WaitOnExit,
                         testing::Values(WaitCase{0, 0, false}, WaitCase{0, 1, false}, WaitCase{1, 0, false},
                                         WaitCase{1, 1, true}, WaitCase{1, 6, true}, WaitCase{2, 0, true},
                                         WaitCase{2, 3, true}, WaitCase{3, 1, false},
                                         WaitCase{0x101, 1, false}, WaitCase{0x102, 0, false},
                                         WaitCase{0xFFFFFFFF, 2, false}));

// ---------------------------------------------------------------------------
// plan_write

struct PlanCase {
    const char* name;
    std::vector<std::uint32_t> addresses;   // one byte stored at each
    bool option_write;
    // A combination of the bits kPlanProgram and kPlanOptions; 0 means that nothing is to be
    // written.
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
    // The reported range runs from the lowest to the highest stored address, so storing the two
    // ends is enough: 0x08000000 and 0x08003A17 give 0x08000000-0x08003a17.
    for (std::uint32_t a : c.addresses)
        store_byte(a, 0xA5);
    settings.option_write = c.option_write;
    StderrCapture capture;
    EXPECT_EQ(plan_write(), c.plan);
    EXPECT_EQ(capture.take(), c.messages);
}

const std::string kProgramLine = "Loaded program address range is 0x08000000-0x08003a17.\n";
const std::string kOptionLine = "Loaded option byte address range is 0x1ffff800-0x1ffff80f.\n";
const std::string kHint = "Specify -o to enable option byte programming.\n";

// A program is planned only when its lowest address is 0x08000000; 0x08000001 already gives plan 0
// and no message. Option bytes need a base divisible by 4, so 0x1FFFF802 is left out silently,
// while the single byte at 0x1FF80000 is planned. BothWithO stores the option bytes first, yet the
// program line still comes first in the messages.
INSTANTIATE_TEST_SUITE_P(
    Images, PlanWrite,
    testing::Values(PlanCase{"Nothing", {}, true, 0, ""},
                    PlanCase{"Program", {0x08000000, 0x08003A17}, false, kPlanProgram, kProgramLine},
                    PlanCase{"OneByteProgram",
                             {0x08000000},
                             false,
                             kPlanProgram,
                             "Loaded program address range is 0x08000000-0x08000000.\n"},
                    PlanCase{"ProgramAboveFlashBase", {0x08004000, 0x08004FFF}, true, 0, ""},
                    PlanCase{"ProgramOneAboveBase", {0x08000001, 0x08003A17}, false, 0, ""},
                    PlanCase{"OptionsWithoutO", {0x1FFFF800, 0x1FFFF80F}, false, 0, kOptionLine + kHint},
                    PlanCase{"OptionsWithO", {0x1FFFF800, 0x1FFFF80F}, true, kPlanOptions, kOptionLine},
                    PlanCase{"OptionBaseNotWordAligned", {0x1FFFF802, 0x1FFFF80F}, true, 0, ""},
                    PlanCase{"OneOptionByte",
                             {0x1FF80000},
                             true,
                             kPlanOptions,
                             "Loaded option byte address range is 0x1ff80000-0x1ff80000.\n"},
                    PlanCase{"BothWithoutO",
                             {0x08000000, 0x08003A17, 0x1FFFF800, 0x1FFFF80F},
                             false,
                             kPlanProgram,
                             kProgramLine + kOptionLine + kHint},
                    PlanCase{"BothWithO",
                             {0x1FFFF800, 0x1FFFF80F, 0x08000000, 0x08003A17},
                             true,
                             kPlanProgram | kPlanOptions,
                             kProgramLine + kOptionLine},
                    PlanCase{"OptionsWithProgramAboveBase",
                             {0x08000100, 0x1FFFF800, 0x1FFFF80F},
                             true,
                             kPlanOptions,
                             kOptionLine}),
    CaseName());

// ---------------------------------------------------------------------------
// check_image: what the loaded files hold against what a write can do

struct ImageCase {
    const char* name;
    std::vector<std::uint32_t> addresses;   // one byte stored at each, after one file was loaded
    bool option_write;
    // 0 lets the run go on and 2 refuses it. Messages can accompany either value, because dropped
    // data are reported without stopping a write.
    int result;
    std::string messages;
};

class CheckImage : public testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(CheckImage, RefusesWhatCannotBeWritten)
{
    const ImageCase& c = GetParam();
    // The bytes are stored without the hex loader, so the count is set by hand. NoDataAtAll then
    // stands for a loaded file that held no data, not for a run without files.
    memory_image.file_count = 1;
    for (std::uint32_t a : c.addresses)
        store_byte(a, 0xA5);
    settings.option_write = c.option_write;
    StderrCapture capture;
    EXPECT_EQ(check_image(), c.result);
    EXPECT_EQ(capture.take(), c.messages);
}

// Lists count consecutive addresses from low, then those in more. run_of(0x90000000, 0x1000,
// {0x08000000, 0x20000000}) gives 4096 addresses up to 0x90000FFF and then the two extra ones. The
// order matters, since dropped ranges are reported in the order in which they were stored.
std::vector<std::uint32_t> run_of(std::uint32_t low, std::uint32_t count,
                                  std::vector<std::uint32_t> more = {})
{
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t i = 0; i < count; ++i)
        addresses.push_back(low + i);
    addresses.insert(addresses.end(), more.begin(), more.end());
    return addresses;
}

const std::string kNoData =
    "No data lie in flash (0x08000000-0x081fffff) or the option bytes (0x1ff80000-0x1fffffff).\n";

// 0x081FFFFF is the last flash address accepted, and 0x08200000 is refused. Dropped bytes next to
// each other join into one range even when stored downwards; of five separate ranges, four are
// named and the last becomes "and more". With option bytes starting at 0x1FFFF800, a byte 0x80
// above that start or one just below it is dropped. Unaligned option bytes refuse the run when -o
// asks for them or when nothing else is loaded.
INSTANTIATE_TEST_SUITE_P(
    Images, CheckImage,
    testing::Values(
        ImageCase{"Program", {0x08000000, 0x08003A17}, false, 0, ""},
        ImageCase{"NoDataAtAll", {}, false, 2, kNoData},
        ImageCase{"AvrFile", run_of(0x0000, 0x200), false, 2,
                  "Not written, outside flash and the option bytes: 0x00000000-0x000001ff.\n" + kNoData},
        ImageCase{"BehindABootLoader",
                  {0x08004000, 0x0801FFFF},
                  false,
                  2,
                  "The program at 0x08004000-0x0801ffff does not start at 0x08000000, where the device "
                  "starts it.\n"
                  "With -e, vantrel writes the program there and keeps the rest of the flash.\n"},
        ImageCase{"WholeTwoMiB", {0x08000000, 0x080FFFFF, 0x08100000, 0x081FFFFF}, false, 0, ""},
        ImageCase{"AboveTwoMiB",
                  {0x08000000, 0x081FFFFF, 0x08200000, 0x083FFFFF},
                  false,
                  2,
                  "Data at 0x08200000-0x083fffff lie in flash above the first 2 MiB, which is all that is "
                  "written.\n"},
        ImageCase{"TopOfFlashRegion",
                  {0x08000000, 0x0FFFFFFF},
                  false,
                  2,
                  "Data at 0x0fffffff-0x0fffffff lie in flash above the first 2 MiB, which is all that is "
                  "written.\n"},
        // Dropped data are listed, and the write goes on.
        ImageCase{"ExternalQspiFlash", run_of(0x90000000, 0x1000, {0x08000000, 0x20000000}), false, 0,
                  "Not written, outside flash and the option bytes: 0x90000000-0x90000fff, "
                  "0x20000000-0x20000000.\n"},
        ImageCase{"DescendingBytesJoin",
                  {0x08000000, 0x30000002, 0x30000001, 0x30000000},
                  false,
                  0,
                  "Not written, outside flash and the option bytes: 0x30000000-0x30000002.\n"},
        ImageCase{"MoreRangesThanKept",
                  {0x08000000, 0x10, 0x20, 0x30, 0x40, 0x50},
                  false,
                  0,
                  "Not written, outside flash and the option bytes: 0x00000010-0x00000010, "
                  "0x00000020-0x00000020, 0x00000030-0x00000030, 0x00000040-0x00000040, and more.\n"},
        ImageCase{"OptionBytesPastTheBlock",
                  {0x08000000, 0x1FFFF800, 0x1FFFF880, 0x1FFFF7FF},
                  true,
                  0,
                  "Not written, outside flash and the option bytes: 0x1ffff880-0x1ffff880, "
                  "0x1ffff7ff-0x1ffff7ff.\n"},
        ImageCase{"UnalignedOptionsWithO",
                  {0x08000000, 0x1FFFF802, 0x1FFFF80F},
                  true,
                  2,
                  "The option bytes at 0x1ffff802-0x1ffff80f do not start on a word boundary, so they "
                  "cannot be written.\n"},
        ImageCase{"UnalignedOptionsAlone",
                  {0x1FFFF802},
                  false,
                  2,
                  "The option bytes at 0x1ffff802-0x1ffff802 do not start on a word boundary, so they "
                  "cannot be written.\n"},
        // Not asked for with -o: the program is written, and like every
        // other data left out they get a line.
        ImageCase{"UnalignedOptionsBesideProgram",
                  {0x08000000, 0x1FFFF802},
                  false,
                  0,
                  "The option bytes at 0x1ffff802-0x1ffff802 do not start on a word boundary, so they "
                  "cannot be written.\n"}),
    CaseName());

// ---------------------------------------------------------------------------
// The whole run, in the working directory of a test, over the test port layer

class RunProgram : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_program_state();
        dir().write("app.hex", ":020000040800F2\n:0100000055AA\n:00000001FF\n");
        dir().write("high.hex", ":020000040800F2\n:01400000556A\n:00000001FF\n");
        dir().write("options.hex", ":020000041FFFDC\n:10F80000AA5500FF00FF00FF00FF00FF00FF00FF00\n:00000001FF\n");
    }

    // Returns the exit status and leaves the stderr text in messages, replacing that of an earlier
    // call. The capture starts before run_program and is read after it, and argv stays alive until
    // the call has returned.
    int run(std::vector<std::string> args)
    {
        ArgumentVector argv = main_arguments(std::move(args));
        StderrCapture capture;
        const int result = run_program(argv.count(), argv.data());
        messages = mark_banner(capture.take());
        return result;
    }

    // A boot loader that answers synchronisation and GET, and nothing after.
    static void device_answers_get()
    {
        // 0x79 is the acknowledgement. In the GET reply, 6 is the number of following bytes less
        // one: the version 0x31 and the six command codes 00, 11, 31, 44, 82 and 92, before the
        // closing acknowledgement. Other frames get no reply, so the first command of an operation
        // goes unanswered.
        fake_port.on_send = [](const std::vector<std::uint8_t>& frame) {
            if (frame == std::vector<std::uint8_t>{0x7F})
                fake_reply({0x79});
            else if (frame == std::vector<std::uint8_t>{0x00, 0xFF})
                fake_reply({0x79, 6, 0x31, 0x00, 0x11, 0x31, 0x44, 0x82, 0x92, 0x79});
        };
    }

    // The first command after synchronisation (7F) and GET (00 FF).
    static std::vector<std::uint8_t> first_command()
    {
        const std::vector<std::uint8_t> sent = fake_sent_bytes();
        // Three bytes come before the command, which takes two itself. A shorter record yields an
        // empty vector, which fails the comparison instead of reading past the end. The fixed
        // positions rely on synchronisation and GET each being sent once.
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
    // An empty event list shows that the port layer was not used at all, which the exit status
    // alone would not prove.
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
    // The order is part of the check: the reason first, then the usage, and the prompt last.
    EXPECT_EQ(messages, "Bad option \"-x\".\n" + kUsage + kPause);
}

TEST_F(RunProgram, ModeOneDoesNotPauseOnSuccess)
{
    dir().write("vantrel.ini", "-w1\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(messages, kUsage);
}

TEST_F(RunProgram, HexFileFailureHasNoUsage)
{
    // The status 2 is nonzero, so -w1 pauses. The expected text has no loading line for app.hex,
    // which shows that loading stops at the first file that fails.
    EXPECT_EQ(run({"-w1", "missing.hex", "app.hex"}), 2);
    // The std::string is needed because a literal and the pointer kPause cannot be added to each
    // other.
    EXPECT_EQ(messages, std::string("Loading \"missing.hex\"...Unable to open.\n") + kPause);
    EXPECT_TRUE(fake_port.events.empty());
}

// Loaded files that cannot be written as they are end with 2 before the
// port is opened.
TEST_F(RunProgram, ProgramAboveFlashBaseIsRefused)
{
    EXPECT_EQ(run({"high.hex"}), 2);
    EXPECT_EQ(messages, "Loading \"high.hex\"...OK.\n"
                        "The program at 0x08004000-0x08004000 does not start at 0x08000000, where the device "
                        "starts it.\n"
                        "With -e, vantrel writes the program there and keeps the rest of the flash.\n");
    EXPECT_TRUE(fake_port.events.empty());
}

TEST_F(RunProgram, OptionBytesAloneWithoutOAreRefused)
{
    // The range line and the hint match what plan_write prints for OptionsWithoutO, where the plan
    // is 0. The run ends with 2 and not 0, so a caller can tell that nothing was written.
    EXPECT_EQ(run({"options.hex"}), 2);
    EXPECT_EQ(messages, "Loading \"options.hex\"...OK.\n"
                        "Loaded option byte address range is 0x1ffff800-0x1ffff80f.\n"
                        "Specify -o to enable option byte programming.\n"
                        "Nothing else was loaded, so nothing is written.\n");
    EXPECT_TRUE(fake_port.events.empty());
}

// Which device operation runs: protection wins over a read, a read over
// loaded hex files. The scripted boot loader stops answering after GET, so
// each operation fails with its own result code.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    // The command code and its complement, as sent: 0x82 is followed by 0x7D, since the two XOR to
    // 0xFF.
    std::vector<std::uint8_t> first_command;
    int result;
    bool ranges_reported;
};

// RunProgram already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class OperationChoice : public RunProgram, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(OperationChoice, FirstCommandAfterGet)
{
    device_answers_get();
    EXPECT_EQ(run(GetParam().args), GetParam().result) << messages;
    EXPECT_EQ(first_command(), GetParam().first_command) << messages;
    // The trailing space matters little to a reader but "Loaded " matches only the range lines,
    // not "Loading" for a file, so it tells whether the run got as far as reporting what it would
    // write.
    EXPECT_EQ(messages.find("Loaded ") != std::string::npos, GetParam().ranges_reported) << messages;
    EXPECT_EQ(messages.find("Write memory:"), std::string::npos) << messages;
}

// Option bytes alone start with write (0x31), while a program starts with erase (0x44). In
// ShowDeviceBeforeARead the first command belongs to -i, but the result is the 3 of the failed
// read and not the 4 that -i gives alone, so a failed -i does not stop the operation after it.
INSTANTIATE_TEST_SUITE_P(
    Runs, OperationChoice,
    testing::Values(
        ChoiceCase{"LockWinsOverReadAndFiles", {"-r0x08000000:16", "app.hex", "-l"}, {0x82, 0x7D}, 4, false},
        ChoiceCase{"LastProtectionModeWins", {"-l", "-u", "-r0x08000000:16"}, {0x92, 0x6D}, 4, false},
        ChoiceCase{
            "ReadWinsOverFiles", {"app.hex", "-r0x08000000:16", "options.hex", "-o"}, {0x11, 0xEE}, 3, false},
        ChoiceCase{"ProgramIsErasedFirst", {"app.hex", "options.hex", "-o"}, {0x44, 0xBB}, 4, true},
        ChoiceCase{"OptionsOnlyAreWrittenWithoutErase", {"options.hex", "-o"}, {0x31, 0xCE}, 3, true},
        // -i alone is an operation of its own; beside another one it runs first, and the other
        // then runs. This GET reply lists no GET ID, so it starts with the readout check.
        ChoiceCase{"ShowDeviceAlone", {"-i"}, {0x11, 0xEE}, 4, false},
        ChoiceCase{"ShowDeviceBeforeAWrite", {"-i", "app.hex"}, {0x11, 0xEE}, 4, true},
        ChoiceCase{"ShowDeviceBeforeARead", {"-r0x08000000:16", "-i"}, {0x11, 0xEE}, 3, false}),
    CaseName());

// A count of 0 is accepted as an option but leaves no operation to run, so the outcome equals that
// of a run without items: usage, status 0 and an unused port.
TEST_F(RunProgram, ReadCountZeroIsNoRead)
{
    EXPECT_EQ(run({"-r0x08000000:0"}), 0);
    EXPECT_EQ(messages, kUsage);
    EXPECT_TRUE(fake_port.events.empty());
}

}   // namespace
