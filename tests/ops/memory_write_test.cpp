// WRITE MEMORY blocks, progress and failures, and the write operation's
// steps from the start of the link to the reset into the device's program.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "front/flow.h"
#include "image/memory_image.h"
#include "ops/go.h"
#include "ops/memory_write.h"
#include "ops/operations.h"
#include "tests/support/link_fixture.h"

namespace {

// "08000000+256 08000100+4"
std::string block_list(const std::vector<MemoryBlock>& blocks)
{
    std::string text;
    char item[32];
    for (const MemoryBlock& block : blocks) {
        std::snprintf(item, sizeof item, "%08X+%zu", block.address, block.data.size());
        text = join({text, item});
    }
    return text;
}

std::string writing(std::uint32_t low, std::uint32_t high)
{
    char text[64];
    std::snprintf(text, sizeof text, "Writing memory 0x%08x-0x%08x.\n", low, high);
    return text;
}

// Fills the image from the range's low end up to its high end, as a loaded
// file would; the bytes above stay 0.
void load(std::uint8_t* image, AddressRange range)
{
    for (std::uint32_t k = 0; k <= range.high - range.low; ++k)
        image[k] = static_cast<std::uint8_t>(k * 7 + (k >> 8) + 1);
}

using WriteTest = LinkTest;

// A program's write asks GET ID and reads the flash-size register and the
// write protection bits first: an F1 of medium density, 1 KiB pages, four
// to a protection group, which shares one sample.
constexpr std::uint16_t kF1 = 0x410;

// The reads of the flash, without the flash-size register's.
std::vector<MemoryBlock> flash_reads(const ScriptedBootLoader& device)
{
    std::vector<MemoryBlock> reads;
    for (const MemoryBlock& block : device.read)
        if (block.address >= 0x08000000 && block.address < 0x08200000)
            reads.push_back(block);
    return reads;
}

// The frames of whole commands, byte for byte.
struct FrameCase {
    const char* name;
    std::uint32_t low;
    std::vector<std::uint8_t> loaded;
    std::vector<std::vector<std::uint8_t>> frames;
};

class WriteFrameTest : public LinkTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(WriteFrameTest, SendsCommandAddressAndDataFrames)
{
    const FrameCase& c = GetParam();
    std::vector<std::uint8_t> data(256, 0);
    std::copy(c.loaded.begin(), c.loaded.end(), data.begin());
    start_link();
    const AddressRange range{c.low, static_cast<std::uint32_t>(c.low + c.loaded.size() - 1)};
    EXPECT_EQ(write_memory(port, range, data.data()), 0);
    EXPECT_EQ(sent_frames(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WriteFrameTest,
    testing::Values(
        // One byte loaded: the word that holds it goes out, with three zero bytes.
        FrameCase{"oneByte",
                  0x08000000,
                  {0xA5},
                  {{0x31, 0xCE}, {0x08, 0x00, 0x00, 0x00, 0x08}, {0x03, 0xA5, 0x00, 0x00, 0x00, 0xA6}}},
        FrameCase{"oneWord",
                  0x08000000,
                  {0x01, 0x02, 0x03, 0x04},
                  {{0x31, 0xCE}, {0x08, 0x00, 0x00, 0x00, 0x08}, {0x03, 0x01, 0x02, 0x03, 0x04, 0x07}}},
        FrameCase{"optionBytes",
                  0x1FFFF800,
                  {0xA5, 0x5A},
                  {{0x31, 0xCE}, {0x1F, 0xFF, 0xF8, 0x00, 0x18}, {0x03, 0xA5, 0x5A, 0x00, 0x00, 0xFC}}}),
    CaseName());

// Ranges rounded up to the word, cut into blocks of 256, a dot per 4 KiB.
struct RangeCase {
    const char* name;
    AddressRange range;
    bool option_block;
    std::size_t blocks;
    std::size_t last_block;
    const char* dots;
};

class WriteRangeTest : public LinkTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(WriteRangeTest, SendsTheRoundedRangeInBlocksOf256)
{
    const RangeCase& c = GetParam();
    std::uint8_t* image = c.option_block ? memory_image.option_block : memory_image.flash;
    load(image, c.range);
    start_link();

    EXPECT_EQ(write_memory(port, c.range, image), 0);
    EXPECT_EQ(err(), writing(c.range.low, c.range.high) + c.dots + "OK.\n");
    ASSERT_EQ(device.written.size(), c.blocks);
    EXPECT_EQ(device.written.back().data.size(), c.last_block);
    for (std::size_t i = 0; i < device.written.size(); ++i)
        ASSERT_EQ(device.written[i].address, c.range.low + 256 * i) << "block " << i;
    const std::vector<std::uint8_t> sent = joined(device.written);
    EXPECT_EQ(sent.size(), (c.range.high | 3) - c.range.low + 1);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), image));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, WriteRangeTest,
    testing::Values(RangeCase{"endsAtFE", {0x08000000, 0x080000FE}, false, 1, 256, "."},
                    RangeCase{"endsAt100", {0x08000000, 0x08000100}, false, 2, 4, "."},
                    RangeCase{"eightKiB", {0x08000000, 0x08001FFF}, false, 32, 256, ".."},
                    RangeCase{"pastEightKiB", {0x08000000, 0x08002001}, false, 33, 4, "..."},
                    RangeCase{"optionBytes", {0x1FFFF800, 0x1FFFF80D}, true, 1, 16, "."},
                    RangeCase{"fullOptionBlock", {0x1FFFF800, 0x1FFFF87F}, true, 1, 128, "."},
                    RangeCase{"fullFlash",
                              {0x08000000, 0x080FFFFF},
                              false,
                              4096,
                              256,
                              "................................................................"
                              "................................................................"
                              "................................................................"
                              "................................................................"}),
    CaseName());

// The write operation: what it sends for each plan.
struct PlanCase {
    const char* name;
    WritePlan plan;
    std::vector<std::uint8_t> commands;
    std::vector<Failure> failures;
    int result;
    std::string messages;   // after the start
    const char* blocks;
    int erases;
};

const AddressRange kProgram = {0x08000000, 0x080001FF};
const AddressRange kOptions = {0x1FFFF800, 0x1FFFF80D};
const std::vector<std::uint8_t> kDefaultCommands = ScriptedBootLoader{}.commands;
const std::vector<std::uint8_t> kNoErase = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x63, 0x73, 0x82, 0x92};

class WritePlanTest : public LinkTest, public testing::WithParamInterface<PlanCase> {};

TEST_P(WritePlanTest, WritesWhatThePlanSaysThenResets)
{
    const PlanCase& c = GetParam();
    memory_image.program_range = kProgram;
    memory_image.option_range = kOptions;
    load(memory_image.flash, kProgram);
    load(memory_image.option_block, kOptions);
    device.commands = c.commands;
    device.failures = c.failures;
    device.product_id = kF1;

    EXPECT_EQ(run_write_operation(c.plan), c.result);
    EXPECT_EQ(err(), kStartOk + c.messages);
    EXPECT_EQ(block_list(device.written), c.blocks);
    EXPECT_EQ(device.count(ScriptStep::erase_command), c.erases);
    EXPECT_EQ(frames_equal_to({0x00, 0xFF}), 1);   // GET, once
    const std::string all = trace();
    EXPECT_EQ(all.substr(all.size() - kRunReset.size() - 1), " " + kRunReset);
}

const std::string kErased = "Erasing flash memory...OK.\n";
const std::string kProgramWritten = "Writing memory 0x08000000-0x080001ff.\n.OK.\n";
const std::string kOptionsWritten = "Writing memory 0x1ffff800-0x1ffff80d.\n.OK.\n";

INSTANTIATE_TEST_SUITE_P(
    Plans, WritePlanTest,
    testing::Values(
        PlanCase{"program",
                 kPlanProgram,
                 kDefaultCommands,
                 {},
                 0,
                 kErased + kProgramWritten,
                 "08000000+256 08000100+256",
                 1},
        PlanCase{"optionsOnly", kPlanOptions, kDefaultCommands, {}, 0, kOptionsWritten, "1FFFF800+16", 0},
        PlanCase{"both",
                 kPlanProgram | kPlanOptions,
                 kDefaultCommands,
                 {},
                 0,
                 kErased + kProgramWritten + kOptionsWritten,
                 "08000000+256 08000100+256 1FFFF800+16",
                 1},
        PlanCase{"noEraseCommand",
                 kPlanProgram | kPlanOptions,
                 kNoErase,
                 {},
                 4,
                 "Could not erase flash memory.\nThe boot loader lists neither ERASE nor EXTENDED ERASE.\n",
                 "",
                 0},
        PlanCase{"eraseFailed",
                 kPlanProgram | kPlanOptions,
                 kDefaultCommands,
                 {{ScriptStep::erase_command}, {ScriptStep::protect_command}},
                 4,
                 "Erasing flash memory...trying alternative erase...\nLock device...failed.\n" +
                     kReadoutProtectedHint,
                 "",
                 1},
        PlanCase{"programWriteFailed",
                 kPlanProgram | kPlanOptions,
                 kDefaultCommands,
                 {{ScriptStep::write_data, 1}},
                 3,
                 kErased + "Writing memory 0x08000000-0x080001ff.\n.failed.\n" + stopped_at(0x08000100),
                 "08000000+256",
                 1}),
    CaseName());

// A device that stops acknowledging in the middle of a transfer: the write
// stops at once, reports after the dots so far with the line that says where
// or why, and the device is still reset.
struct WriteFailureCase {
    const char* name;
    Failure failure;
    const char* dots;
    std::string hint;
    std::size_t blocks_written;
};

class WriteFailureTest : public LinkTest, public testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailureTest, GivesThreeAndStillResets)
{
    const WriteFailureCase& c = GetParam();
    memory_image.program_range = {0x08000000, 0x08001FFF};
    load(memory_image.flash, memory_image.program_range);
    device.failures = {c.failure};
    device.product_id = kF1;

    EXPECT_EQ(run_write_operation(kPlanProgram), 3);
    EXPECT_EQ(err(),
              kStartOk + kErased + "Writing memory 0x08000000-0x08001fff.\n" + c.dots + "failed.\n" + c.hint);
    EXPECT_EQ(device.written.size(), c.blocks_written);
    // Nothing follows the unanswered step but the reset.
    std::size_t last_send = 0;
    for (std::size_t i = 0; i < fake_port.events.size(); ++i)
        if (fake_port.events[i].call == FakeCall::send)
            last_send = i;
    EXPECT_EQ(trace(last_send + 1), join({"recv(1)", kRunReset}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WriteFailureTest,
    testing::Values(
        WriteFailureCase{
            "commandAtBlock20", {ScriptStep::write_command, 20}, "..", stopped_at(0x08001400), 20},
        WriteFailureCase{
            "addressAtBlock20", {ScriptStep::write_address, 20}, "..", stopped_at(0x08001400), 20},
        WriteFailureCase{"dataAtBlock20", {ScriptStep::write_data, 20}, "..", stopped_at(0x08001400), 20},
        WriteFailureCase{"dataUnansweredAtBlock20",
                         {ScriptStep::write_data, 20, 1, Fault::silence},
                         "..",
                         stopped_at(0x08001400),
                         20},
        // A protected device refuses the command code of the first block.
        WriteFailureCase{
            "commandRefusedAtFirstBlock", {ScriptStep::write_command, 0}, ".", kReadoutProtectedHint, 0},
        WriteFailureCase{"commandSilentAtFirstBlock",
                         {ScriptStep::write_command, 0, 1, Fault::silence},
                         ".",
                         stopped_at(0x08000000),
                         0},
        WriteFailureCase{
            "addressAtFirstBlock", {ScriptStep::write_address, 0}, ".", stopped_at(0x08000000), 0},
        WriteFailureCase{"dataAtLastBlock", {ScriptStep::write_data, 31}, "..", stopped_at(0x08001F00), 31}),
    CaseName());

// A failed start is followed by the run reset too: with no port, on the
// invalid handle, where only its pause remains.
TEST_F(WriteTest, ResetsAfterAPortThatCouldNotBeOpened)
{
    memory_image.program_range = kProgram;
    fake_port.open_fails = true;
    EXPECT_EQ(run_write_operation(kPlanProgram | kPlanOptions), 5);
    EXPECT_EQ(err(), kPortAbsent);
    EXPECT_EQ(trace(), join({"open", kRunReset}));
    for (std::size_t i = 1; i < fake_port.events.size(); ++i) {
        if (fake_port.events[i].call != FakeCall::pause) {
            EXPECT_EQ(fake_port.events[i].port, kInvalidPort) << "event " << i;
        }
    }
    EXPECT_EQ(fake_port.clock_ms, 50u);
}

TEST_F(WriteTest, ResetsAfterABootLoaderThatDidNotStart)
{
    memory_image.program_range = kProgram;
    device.failures = {{ScriptStep::sync, 0, 3, Fault::silence}};
    EXPECT_EQ(run_write_operation(kPlanProgram), 6);
    EXPECT_EQ(err(), kStartFailed);
    EXPECT_EQ(trace(), join({kLinkSetup, kAllBootTries, kRunReset}));
    EXPECT_NE(fake_port.events.back().port, kInvalidPort);
}

// An option write: the boot loader erases and programs the option bytes
// before its last ACK (an F4 or F7 erases a sector for it, which takes longer
// than a normal step's 200 ms), then resets itself to load them. Its reset
// is waited for with a lone 0x7F a second, and no reset of ours comes before
// its boot loader answers.
struct OptionWriteCase {
    const char* name;
    std::uint32_t option_write_ms;
    std::uint32_t startup_ms;    // after its own reset
    std::vector<Failure> failures;
    int result;
    std::string messages;   // after the start
    int polls;              // lone 0x7F sent before the run reset
};

class OptionWriteTest : public LinkTest, public testing::WithParamInterface<OptionWriteCase> {};

TEST_P(OptionWriteTest, WaitsForTheProgrammingThenForTheDevicesOwnReset)
{
    const OptionWriteCase& c = GetParam();
    memory_image.option_range = kOptions;
    load(memory_image.option_block, kOptions);
    start_link();
    device.option_write_ms = c.option_write_ms;
    device.startup_ms = c.startup_ms;
    device.failures = c.failures;

    EXPECT_EQ(leave_boot_loader(port, write_planned(port, kPlanOptions, Chip{}), kPlanOptions), c.result);
    EXPECT_EQ(err(), c.messages);
    EXPECT_EQ(frames_equal_to({0x7F}), c.polls);
    // The data's ACK is awaited under the long timeouts, the polls in
    // one-second reads; the control lines move only for the run reset.
    const std::string data_ack = "timeouts(long) send(0F";
    const std::string all = trace();
    EXPECT_NE(all.find(data_ack), std::string::npos) << all;
    EXPECT_EQ(line_trace(), kRunReset);
    if (c.polls > 0) {
        EXPECT_NE(all.find("timeouts(erase) discard send(7F) recv(1,erase)"), std::string::npos) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, OptionWriteTest,
    testing::Values(
        OptionWriteCase{"readyAtOnce", 0, 0, {}, 0, kOptionsWritten, 1},
        // Longer than a normal step's wait: the simulator's F4 and F7 at their maximum.
        OptionWriteCase{"programmingTakes800ms", 800, 0, {}, 0, kOptionsWritten, 1},
        OptionWriteCase{"programmingTakes1900ms", 1900, 0, {}, 0, kOptionsWritten, 1},
        // Its boot loader starts slowly after its own reset: polled a second apart.
        OptionWriteCase{"startsIn1500msAfterItsReset", 0, 1500, {}, 0, kOptionsWritten, 3},
        OptionWriteCase{"programmingTakesLongerThan2s",
                        2100,
                        0,
                        {},
                        3,
                        "Writing memory 0x1ffff800-0x1ffff80d.\n.failed.\n" + stopped_at(0x1FFFF800),
                        0},
        OptionWriteCase{"neverComesBack",
                        0,
                        0,
                        {{ScriptStep::sync, 0, 6, Fault::silence}},
                        0,
                        kOptionsWritten +
                            "The device did not come back within 5 s after the option bytes were written.\n",
                        6}),
    CaseName());

// -v: the program is read back in blocks of 256 and compared with what was
// sent, before the option block, whose write resets the device.
struct VerifyCase {
    const char* name;
    AddressRange program;
    WritePlan plan;
    std::optional<std::uint32_t> flipped;
    std::vector<Failure> failures;
    int result;
    std::string messages;   // after the start
    std::size_t blocks_read;
};

std::string verifying(std::uint32_t low, std::uint32_t high)
{
    char text[64];
    std::snprintf(text, sizeof text, "Verifying memory 0x%08x-0x%08x.\n", low, high);
    return text;
}

class VerifyTest : public LinkTest, public testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, ReadsTheProgramBackAndComparesIt)
{
    const VerifyCase& c = GetParam();
    settings.verify = true;
    memory_image.program_range = c.program;
    memory_image.option_range = kOptions;
    load(memory_image.flash, c.program);
    load(memory_image.option_block, kOptions);
    const std::vector<std::uint8_t> image(memory_image.flash, memory_image.flash + 0x2000);
    device.flipped_address = c.flipped;
    device.failures = c.failures;
    device.product_id = kF1;

    EXPECT_EQ(run_write_operation(c.plan), c.result);
    EXPECT_EQ(err(), kStartOk + c.messages);
    // -v reads everything back, and no sample besides.
    const std::vector<MemoryBlock> reads = flash_reads(device);
    ASSERT_EQ(reads.size(), c.blocks_read);
    for (std::size_t i = 0; i < reads.size(); ++i)
        ASSERT_EQ(reads[i].address, c.program.low + 256 * i) << "block " << i;
    // Compared in a buffer of its own: the image is as it was.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory_image.flash));
    const std::string all = trace();
    EXPECT_EQ(all.substr(all.size() - kRunReset.size() - 1), " " + kRunReset);
}

const std::string kVerified = verifying(0x08000000, 0x080001ff) + ".OK.\n";
const std::string kVerifyFailed = verifying(0x08000000, 0x080001ff) + ".failed.\n";
const std::string kOptionsNotRead = "The option bytes are not read back: writing them resets the device.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyTest,
    testing::Values(
        VerifyCase{"matches", kProgram, kPlanProgram, {}, {}, 0, kErased + kProgramWritten + kVerified, 2},
        VerifyCase{"flippedBit",
                   kProgram,
                   kPlanProgram,
                   0x08000123,
                   {},
                   3,
                   kErased + kProgramWritten + kVerifyFailed + "Verify failed at 0x08000123.\n",
                   2},
        VerifyCase{"flippedFirstByte",
                   kProgram,
                   kPlanProgram,
                   0x08000000,
                   {},
                   3,
                   kErased + kProgramWritten + kVerifyFailed + "Verify failed at 0x08000000.\n",
                   1},
        // The bytes that round the range up to a word were sent, so they are compared too.
        VerifyCase{"flippedInTheRoundingUp",
                   {0x08000000, 0x080001FD},
                   kPlanProgram,
                   0x080001FF,
                   {},
                   3,
                   kErased + "Writing memory 0x08000000-0x080001fd.\n.OK.\n" + kVerifyFailed +
                       "Verify failed at 0x080001ff.\n",
                   2},
        VerifyCase{"eightKiB",
                   {0x08000000, 0x08001FFF},
                   kPlanProgram,
                   {},
                   {},
                   0,
                   kErased + writing(0x08000000, 0x08001fff) + "..OK.\n" + verifying(0x08000000, 0x08001fff) +
                       "..OK.\n",
                   32},
        VerifyCase{"readSilentAtSecondBlock",
                   kProgram,
                   kPlanProgram,
                   {},
                   {{ScriptStep::read_command, 3, 1, Fault::silence}},
                   3,
                   kErased + kProgramWritten + kVerifyFailed + stopped_at(0x08000100),
                   1},
        VerifyCase{"shortSecondBlock",
                   kProgram,
                   kPlanProgram,
                   {},
                   {{ScriptStep::read_data, 3, 1, Fault::short_block}},
                   3,
                   kErased + kProgramWritten + kVerifyFailed + stopped_at(0x08000100),
                   2},
        VerifyCase{"readRefused",
                   kProgram,
                   kPlanProgram,
                   {},
                   {{ScriptStep::read_command, 0, 100}},
                   3,
                   "Write protection: not read, since readout protection refuses READ MEMORY.\n" + kErased +
                       kProgramWritten + kVerifyFailed + kReadoutProtectedHint,
                   0},
        VerifyCase{"writeFailedSoNoVerify",
                   kProgram,
                   kPlanProgram,
                   {},
                   {{ScriptStep::write_data, 1}},
                   3,
                   kErased + "Writing memory 0x08000000-0x080001ff.\n.failed.\n" + stopped_at(0x08000100),
                   0},
        // The program is read back before the option write resets the device.
        VerifyCase{"programThenOptions",
                   kProgram,
                   kPlanProgram | kPlanOptions,
                   {},
                   {},
                   0,
                   kErased + kProgramWritten + kVerified + kOptionsWritten + kOptionsNotRead,
                   2},
        VerifyCase{"differenceStopsBeforeOptions",
                   kProgram,
                   kPlanProgram | kPlanOptions,
                   0x080001F0,
                   {},
                   3,
                   kErased + kProgramWritten + kVerifyFailed + "Verify failed at 0x080001f0.\n",
                   2},
        VerifyCase{"optionsOnly", kProgram, kPlanOptions, {}, {}, 0, kOptionsWritten + kOptionsNotRead, 0}),
    CaseName());

// Without -v every unit written is confirmed by one sample, or every
// protection group where the part's bits were read: a unit whose blocks were
// acknowledged and dropped, as a write-protected one's are (AN3155), ends
// the run with 3 instead of 0. On a part the table does not know, each block
// is its own unit.
struct SampleCase {
    const char* name;
    std::optional<std::uint16_t> product_id;
    std::uint32_t dropped_low;
    std::uint32_t dropped_high;
    std::vector<Failure> failures;
    int result;
    std::string messages;   // after the start
    const char* samples;    // the reads of the flash
};

class SampleTest : public LinkTest, public testing::WithParamInterface<SampleCase> {};

TEST_P(SampleTest, ConfirmsEachUnitWritten)
{
    const SampleCase& c = GetParam();
    memory_image.program_range = {0x08000000, 0x080007FF};
    load(memory_image.flash, memory_image.program_range);
    device.product_id = c.product_id;
    device.dropped_low = c.dropped_low;
    device.dropped_high = c.dropped_high;
    device.failures = c.failures;

    EXPECT_EQ(run_write_operation(kPlanProgram), c.result);
    EXPECT_EQ(err(), kStartOk + c.messages);
    EXPECT_EQ(block_list(flash_reads(device)), c.samples);
    EXPECT_TRUE(trace().ends_with(kRunReset));
    if (!c.product_id)
        device.bad_frames = 0;   // GET ID listed but refused, as the case asks
}

const std::string kTwoPages = kErased + writing(0x08000000, 0x080007ff) + ".";
const std::string kMayBeProtected = " does not hold what was written to it: it may be write-protected (-i shows "
                                    "the write protection, --write-unprotect removes it).\n";
const std::string kPartUnknown =
    "The device did not give its product ID (GET ID), so its write protection is not known.\n";
const std::string kBitsUnanswered =
    "Write protection: not read, the boot loader did not answer READ MEMORY at 0x1ffff808.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleTest,
    testing::Values(
        // Pages 0-3 share a protection bit, and so one sample.
        SampleCase{"groupHolds", kF1, 1, 0, {}, 0, kTwoPages + "OK.\n", "08000000+8"},
        SampleCase{"groupDropped",
                   kF1,
                   0x08000000,
                   0x08000FFF,
                   {},
                   3,
                   kTwoPages + "failed.\nPage 0 at 0x08000000" + kMayBeProtected,
                   "08000000+8"},
        // The bits were not read (the size register's READ MEMORY answered,
        // theirs was not): a sample each page, the first one's once the next
        // page's first block is written.
        SampleCase{"bitsUnreadEveryPageHolds",
                   kF1,
                   1,
                   0,
                   {{ScriptStep::read_length, 1, 1, Fault::silence}},
                   0,
                   kBitsUnanswered + kTwoPages + "OK.\n",
                   "08000000+8 08000400+8"},
        SampleCase{"bitsUnreadSecondPageDropped",
                   kF1,
                   0x08000400,
                   0x080007FF,
                   {{ScriptStep::read_length, 1, 1, Fault::silence}},
                   3,
                   kBitsUnanswered + kTwoPages + "failed.\nPage 1 at 0x08000400" + kMayBeProtected,
                   "08000000+8 08000400+8"},
        SampleCase{"bitsUnreadFirstPageDropped",
                   kF1,
                   0x08000000,
                   0x080003FF,
                   {{ScriptStep::read_length, 1, 1, Fault::silence}},
                   3,
                   kBitsUnanswered + kTwoPages + "failed.\nPage 0 at 0x08000000" + kMayBeProtected,
                   "08000000+8"},
        SampleCase{"sampleRefused",
                   kF1,
                   1,
                   0,
                   {{ScriptStep::read_command, 2}},
                   3,
                   kTwoPages + "failed.\nThe write could not be confirmed: the boot loader refused READ MEMORY "
                               "at 0x08000000.\n",
                   ""},
        SampleCase{"sampleUnanswered",
                   kF1,
                   1,
                   0,
                   {{ScriptStep::read_length, 2, 1, Fault::silence}},
                   3,
                   kTwoPages + "failed.\nThe write could not be confirmed: the boot loader did not answer READ "
                               "MEMORY at 0x08000000.\n",
                   ""},
        SampleCase{"unknownPartEveryBlock",
                   std::nullopt,
                   1,
                   0,
                   {},
                   0,
                   kPartUnknown + kTwoPages + "OK.\n",
                   "08000000+8 08000100+8 08000200+8 08000300+8 08000400+8 08000500+8 08000600+8 08000700+8"},
        SampleCase{"unknownPartBlockDropped",
                   0x999,
                   0x08000300,
                   0x080003FF,
                   {},
                   3,
                   "Product ID 0x999 is not in vantrel's parts table, so its write protection is not known.\n" +
                       kTwoPages + "failed.\nThe flash at 0x08000300" + kMayBeProtected,
                   "08000000+8 08000100+8 08000200+8 08000300+8"}),
    CaseName());

// A default write's whole exchange, frame by frame: against the write
// before the samples, GET ID, the flash-size register, the protection bits
// and the sample after the last block are all that is new.
TEST_F(WriteTest, DefaultWriteSendsGetIdTheSizeTheBitsAndOneSampleMore)
{
    memory_image.program_range = kProgram;
    load(memory_image.flash, kProgram);
    device.product_id = kF1;
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(err(), kStartOk + kErased + kProgramWritten);
    std::vector<Bytes> frames = sent_frames();
    ASSERT_EQ(frames.size(), 20u);
    // The blocks' data frames: the count, 256 bytes and their XOR.
    for (const std::size_t data : {13u, 16u}) {
        EXPECT_EQ(frames[data].size(), 258u);
        frames[data] = {};
    }
    EXPECT_EQ(frames, (std::vector<Bytes>{{0x7F},
                                          {0x00, 0xFF},
                                          {0x02, 0xFD},   // new: GET ID
                                          {0x11, 0xEE},   // new: the flash-size register
                                          {0x1F, 0xFF, 0xF7, 0xE0, 0xF7},
                                          {0x01, 0xFE},
                                          {0x11, 0xEE},   // new: WRP0-WRP3 and their complements
                                          {0x1F, 0xFF, 0xF8, 0x08, 0x10},
                                          {0x07, 0xF8},
                                          {0x44, 0xBB},
                                          {0xFF, 0xFF, 0x00},
                                          {0x31, 0xCE},
                                          {0x08, 0x00, 0x00, 0x00, 0x08},
                                          {},
                                          {0x31, 0xCE},
                                          {0x08, 0x00, 0x01, 0x00, 0x09},
                                          {},
                                          {0x11, 0xEE},   // new: page 0's sample, 8 bytes
                                          {0x08, 0x00, 0x00, 0x00, 0x08},
                                          {0x07, 0xF8}}));
}

// Why -v exists: the device acknowledged every block, and the sample of
// the page (its first 8 bytes) does not reach the wrong bit.
TEST_F(WriteTest, WithoutVerifyAWrongBitOutsideTheSampleGoesUnnoticed)
{
    memory_image.program_range = kProgram;
    load(memory_image.flash, kProgram);
    device.flipped_address = 0x08000123;
    device.product_id = kF1;
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(err(), kStartOk + kErased + kProgramWritten);
    ASSERT_EQ(flash_reads(device).size(), 1u);
    EXPECT_EQ(flash_reads(device)[0].address, 0x08000000u);
    EXPECT_EQ(flash_reads(device)[0].data.size(), 8u);
    EXPECT_EQ(device.stored.at(0x08000123), memory_image.flash[0x123] ^ 1);
}

}   // namespace
