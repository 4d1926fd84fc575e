// READ MEMORY blocks, progress and failures, and the read operation with its
// Intel HEX dump on standard output.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/records.h"
#include "image/memory_image.h"
#include "ops/memory_read.h"
#include "ops/operations.h"
#include "tests/support/link_fixture.h"
#include "tests/support/program_state.h"

namespace {

std::string reading(std::uint32_t first, std::uint32_t last)
{
    char text[64];
    std::snprintf(text, sizeof text, "Reading memory 0x%08x-0x%08x.\n", first, last);
    return text;
}

std::string dots(int n)
{
    return std::string(static_cast<std::size_t>(n), '.');
}

using ReadTest = LinkTest;

TEST_F(ReadTest, OneByteAsksForLengthZero)
{
    start_link();
    EXPECT_EQ(read_memory(port, 0x08000000, 1, memory_image.flash), 0);
    EXPECT_EQ(err(), reading(0x08000000, 0x08000000) + ".OK.\n");
    EXPECT_EQ(trace(),
              "discard send(11 EE) recv(1) send(08 00 00 00 08) recv(1) send(00 FF) recv(1) recv(1)");
    EXPECT_EQ(memory_image.flash[0], device_byte(0x08000000));
}

struct ReadRangeCase {
    const char* name;
    std::uint32_t start;
    std::uint32_t count;
    std::size_t blocks;
    std::size_t last_block;
    int dots;
};

class ReadRangeTest : public LinkTest, public testing::WithParamInterface<ReadRangeCase> {};

TEST_P(ReadRangeTest, ReadsInBlocksOf256IntoTheBuffer)
{
    const ReadRangeCase& c = GetParam();
    // Marks the bytes past the count, which the read must leave alone.
    std::fill(memory_image.flash, memory_image.flash + kFlashSize, 0xEE);
    start_link();

    EXPECT_EQ(read_memory(port, c.start, c.count, memory_image.flash), 0);
    EXPECT_EQ(err(), reading(c.start, c.start + c.count - 1) + dots(c.dots) + "OK.\n");
    ASSERT_EQ(device.read.size(), c.blocks);
    EXPECT_EQ(device.read.back().data.size(), c.last_block);
    for (std::size_t i = 0; i < device.read.size(); ++i)
        ASSERT_EQ(device.read[i].address, c.start + 256 * i) << "block " << i;
    for (std::uint32_t k = 0; k < c.count; ++k)
        ASSERT_EQ(memory_image.flash[k], device_byte(c.start + k)) << "offset " << k;
    if (c.count < kFlashSize) {
        EXPECT_EQ(memory_image.flash[c.count], 0xEE);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, ReadRangeTest,
                         testing::Values(ReadRangeCase{"oneBlock", 0x08000000, 256, 1, 256, 1},
                                         ReadRangeCase{"oneMore", 0x08000000, 257, 2, 1, 1},
                                         ReadRangeCase{"unalignedStart", 0x20000001, 300, 2, 44, 1},
                                         ReadRangeCase{"sixtyFourKiB", 0x08000000, 0x10000, 256, 256, 16},
                                         ReadRangeCase{"pastFourKiB", 0x08000000, 0x1001, 17, 1, 2}),
                         CaseName());

// The read operation: its dump and its failures.
class ReadOperationTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        out();
        LinkTest::TearDown();
    }
    std::string out()
    {
        if (!capturing_out_)
            return dump_;
        capturing_out_ = false;
        dump_ = testing::internal::GetCapturedStdout();
        return dump_;
    }

private:
    bool capturing_out_ = true;
    std::string dump_;
};

struct DumpCase {
    const char* name;
    std::uint32_t start;
    std::uint32_t count;
    const char* dump;
};

class ReadDumpTest : public ReadOperationTest, public testing::WithParamInterface<DumpCase> {};

TEST_P(ReadDumpTest, PrintsIntelHexOnStandardOutput)
{
    const DumpCase& c = GetParam();
    settings.read_start = c.start;
    settings.read_count = c.count;
    EXPECT_EQ(run_read_operation(), 0);
    EXPECT_EQ(out(), c.dump);
    EXPECT_EQ(err(), kStartOk + reading(c.start, c.start + c.count - 1) + ".OK.\n");
    const std::string all = trace();
    EXPECT_EQ(all.substr(all.size() - kRunReset.size() - 1), " " + kRunReset);
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, ReadDumpTest,
    testing::Values(DumpCase{"flashStart", 0x08000000, 64,
                             ":020000040800F2\n"
                             ":20000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FF0\n"
                             ":20002000202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3FD0\n"
                             ":00000001FF\n"},
                    DumpCase{"acrossAPage", 0x0800FFF0, 40,
                             ":020000040800F2\n"
                             ":20FFF0000F0E0D0C0B0A09080706050403020100010003020504070609080B0A0D0C0F0E01\n"
                             ":020000040801F1\n"
                             ":0800100011101312151417164C\n"
                             ":00000001FF\n"}),
    CaseName());

TEST_F(ReadOperationTest, LowersTheCountTo1MiBWithoutAMessage)
{
    settings.read_start = 0x08000000;
    settings.read_count = 0x100001;
    EXPECT_EQ(run_read_operation(), 0);
    EXPECT_EQ(settings.read_count, 0x100000u);
    EXPECT_EQ(err(), kStartOk + reading(0x08000000, 0x080FFFFF) + dots(256) + "OK.\n");
    EXPECT_EQ(device.read.size(), 4096u);
    const std::string dump = out();
    // The last data record holds the last 32 bytes of the 1 MiB.
    const std::string tail = ":00000001FF\n";
    ASSERT_GT(dump.size(), tail.size() + 76);
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
    EXPECT_EQ(dump.substr(dump.size() - tail.size() - 76, 9), ":20FFE000");
}

// A step the device does not acknowledge, or a block that comes back short:
// nothing on standard output, the line after "failed." says where or why,
// and the device is still reset.
struct ReadFailureCase {
    const char* name;
    Failure failure;
    const char* dots;
    std::string hint;
    const char* last_steps;
};

class ReadFailureTest : public ReadOperationTest, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, GivesThreeAndPrintsNoDump)
{
    const ReadFailureCase& c = GetParam();
    settings.read_start = 0x08000000;
    settings.read_count = 0x2000;
    device.failures = {c.failure};

    EXPECT_EQ(run_read_operation(), 3);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), kStartOk + reading(0x08000000, 0x08001FFF) + c.dots + "failed.\n" + c.hint);
    const std::string all = trace();
    const std::string tail = join({c.last_steps, kRunReset});
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(Steps, ReadFailureTest,
                         testing::Values(
                             // A protected device refuses the command code of the first block.
                             ReadFailureCase{"commandRefusedAtFirstBlock",
                                             {ScriptStep::read_command, 0},
                                             ".",
                                             kReadoutProtectedHint,
                                             "discard send(11 EE) recv(1)"},
                             // Silence is not a refusal, and protection does not start mid-transfer.
                             ReadFailureCase{"commandSilentAtFirstBlock",
                                             {ScriptStep::read_command, 0, 1, Fault::silence},
                                             ".",
                                             stopped_at(0x08000000),
                                             "discard send(11 EE) recv(1)"},
                             ReadFailureCase{"commandAtBlock20",
                                             {ScriptStep::read_command, 20},
                                             "..",
                                             stopped_at(0x08001400),
                                             "discard send(11 EE) recv(1)"},
                             ReadFailureCase{"addressAtFirstBlock",
                                             {ScriptStep::read_address, 0},
                                             ".",
                                             stopped_at(0x08000000),
                                             "send(08 00 00 00 08) recv(1)"},
                             ReadFailureCase{"addressAtBlock20",
                                             {ScriptStep::read_address, 20},
                                             "..",
                                             stopped_at(0x08001400),
                                             "send(08 00 14 00 1C) recv(1)"},
                             ReadFailureCase{"lengthAtBlock20",
                                             {ScriptStep::read_length, 20},
                                             "..",
                                             stopped_at(0x08001400),
                                             "send(FF 00) recv(1)"},
                             ReadFailureCase{"shortBlock20",
                                             {ScriptStep::read_data, 20, 1, Fault::short_block},
                                             "..",
                                             stopped_at(0x08001400),
                                             "send(FF 00) recv(1) recv(256)"},
                             ReadFailureCase{"silentFirstBlock",
                                             {ScriptStep::read_data, 0, 1, Fault::silence},
                                             ".",
                                             stopped_at(0x08000000),
                                             "send(08 00 00 00 08) recv(1) send(FF 00) recv(1) recv(256)"},
                             ReadFailureCase{"shortLastBlock",
                                             {ScriptStep::read_data, 31, 1, Fault::short_block},
                                             "..",
                                             stopped_at(0x08001F00),
                                             "send(08 00 1F 00 17) recv(1) send(FF 00) recv(1) recv(256)"}),
                         CaseName());

struct ReadStartCase {
    const char* name;
    bool open_fails;
    std::vector<Failure> failures;
    int result;
    std::string message;
    std::string trace;
};

class ReadStartFailureTest : public ReadOperationTest, public testing::WithParamInterface<ReadStartCase> {};

TEST_P(ReadStartFailureTest, EndsWithoutAReset)
{
    const ReadStartCase& c = GetParam();
    settings.read_start = 0x08000000;
    settings.read_count = 0x100;
    fake_port.open_fails = c.open_fails;
    device.failures = c.failures;
    EXPECT_EQ(run_read_operation(), c.result);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), c.message);
    EXPECT_EQ(trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Starts, ReadStartFailureTest,
                         testing::Values(ReadStartCase{"portNotOpened", true, {}, 5, kPortAbsent, "open"},
                                         ReadStartCase{"noBootLoader",
                                                       false,
                                                       {{ScriptStep::sync, 0, 3, Fault::silence}},
                                                       6,
                                                       kStartFailed,
                                                       join({kLinkSetup, kAllBootTries})}),
                         CaseName());

// Standard output that cannot take the dump (a full disk here): the read did
// not reach the user, so it is reported and is not a success. Runs in a child
// process, whose standard output can be pointed at /dev/full.
class ReadOutputFailureTest : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override
    {
        reset_program_state();
        attach(device);
    }
    void TearDown() override { fake_port.on_send = nullptr; }

    ScriptedBootLoader device;
};

TEST_P(ReadOutputFailureTest, ReportsAnUnwritableDumpAndGivesThree)
{
    settings.read_start = 0x08000000;
    settings.read_count = GetParam();
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stdout) == nullptr)
                _exit(100);
            _exit(run_read_operation());
        },
        testing::ExitedWithCode(3), "OK\\.\nCould not write the memory dump to standard output\\.\n$");
}

// A dump that fits in the stream's buffer fails only when it is flushed;
// a larger one already while it is written.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadOutputFailureTest, testing::Values(64u, 0x10000u));

}   // namespace
