// How the link waits: timeouts that cover the wire time at the line speed
// in force, and stray bytes on the line that are neither ACK nor NACK.

#include <string>
#include <vector>

#include "common/records.h"
#include "image/memory_image.h"
#include "ops/erase_protection.h"
#include "ops/memory_read.h"
#include "ops/memory_write.h"
#include "protocol/memory.h"
#include "tests/support/link_fixture.h"

namespace {

// The first event of the call, with size bytes, after index from.
const FakeEvent* find_event(FakeCall call, std::uint32_t size, std::size_t from = 0)
{
    for (std::size_t i = from; i < fake_port.events.size(); ++i)
        if (fake_port.events[i].call == call && fake_port.events[i].value == size)
            return &fake_port.events[i];
    return nullptr;
}

// The normal timeouts' 1 ms a byte and 200 ms stay; the constants grow by
// the wire time, 11 bits a byte, rounded up to the millisecond.
struct WireTimeCase {
    const char* name;
    std::uint32_t baud;
    std::uint32_t block_write_constant;   // sending a 256-byte block (258 bytes)
    std::uint32_t block_ack_constant;     // its ACK: 258 bytes sent and 1 expected
    std::uint32_t command_ack_constant;   // a command's ACK: 2 sent, 1 expected
    std::uint32_t read_block_constant;    // 256 bytes read back
};

class WireTimeTest : public LinkTest, public testing::WithParamInterface<WireTimeCase> {};

TEST_P(WireTimeTest, EveryWaitCoversTheBytesSentAndExpected)
{
    const WireTimeCase& c = GetParam();
    settings.baud = c.baud;
    start_link();
    memory_image.flash[0] = 0x5A;
    ASSERT_EQ(write_memory(port, {0x08000000, 0x080000FF}, memory_image.flash), 0);
    ASSERT_EQ(read_memory(port, 0x08000000, 256, memory_image.flash), 0);
    err();

    const FakeEvent* command = find_event(FakeCall::send, 2);
    const FakeEvent* block = find_event(FakeCall::send, 258);
    ASSERT_NE(command, nullptr);
    ASSERT_NE(block, nullptr);
    const FakeEvent* command_ack = find_event(FakeCall::receive, 1, command - fake_port.events.data());
    const FakeEvent* block_ack = find_event(FakeCall::receive, 1, block - fake_port.events.data());
    const FakeEvent* read_block = find_event(FakeCall::receive, 256);
    ASSERT_NE(read_block, nullptr);

    EXPECT_EQ(block->timeouts.write_multiplier, 1u);
    EXPECT_EQ(block->timeouts.write_constant, c.block_write_constant);
    EXPECT_EQ(command_ack->timeouts.read_constant, c.command_ack_constant);
    EXPECT_EQ(block_ack->timeouts.read_constant, c.block_ack_constant);
    EXPECT_EQ(read_block->timeouts.read_multiplier, 1u);
    EXPECT_EQ(read_block->timeouts.read_constant, c.read_block_constant);
}

INSTANTIATE_TEST_SUITE_P(Speeds, WireTimeTest,
                         testing::Values(WireTimeCase{"at1200", 1200, 2565, 2575, 228, 2547},
                                         WireTimeCase{"at2400", 2400, 1383, 1388, 214, 1374},
                                         WireTimeCase{"at115200", 115200, 225, 225, 201, 225}),
                         CaseName());

// The long wait of a mass erase: its first one-second read also covers the
// parameters just sent and the ACK.
TEST_F(WireTimeTest, TheEraseWaitCoversItsParameters)
{
    settings.baud = 1200;
    start_link();
    ASSERT_EQ(erase_flash(port), 0);
    err();
    const FakeEvent* parameters = find_event(FakeCall::send, 3);
    ASSERT_NE(parameters, nullptr);
    const FakeEvent* wait = find_event(FakeCall::receive, 1, parameters - fake_port.events.data());
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->timeouts.read_multiplier, 0u);
    EXPECT_EQ(wait->timeouts.read_constant, 1000u + 37);   // 4 bytes at 1200 bit/s: 36.7 ms
}

// A stray byte is noise: the step waits on for its ACK or NACK, the erase
// never turns to locking the device, and one line says what came.
struct StrayCase {
    const char* name;
    ScriptStep step;
    int (*run)(PortHandle port);
    std::string messages;
};

int erase(PortHandle port)
{
    return erase_flash(port);
}

int write_block(PortHandle port)
{
    return write_memory(port, {0x08000000, 0x080000FF}, memory_image.flash);
}

int read_block(PortHandle port)
{
    return read_memory(port, 0x08000000, 256, memory_image.flash);
}

const std::string kOneStray = "Ignored 1 stray byte on the line (0x00).\n";

class StrayByteTest : public LinkTest, public testing::WithParamInterface<StrayCase> {};

TEST_P(StrayByteTest, IsIgnoredAndNoted)
{
    const StrayCase& c = GetParam();
    start_link();
    device.erase_ms = 2000;
    device.failures = {{c.step, 0, 1, Fault::stray}};
    EXPECT_EQ(c.run(port), 0);
    EXPECT_EQ(err(), c.messages + kOneStray);
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, StrayByteTest,
                         testing::Values(StrayCase{"eraseCommand", ScriptStep::erase_command, erase,
                                                   "Erasing flash memory...OK.\n"},
                                         StrayCase{"duringTheErase", ScriptStep::erase_parameter, erase,
                                                   "Erasing flash memory...OK.\n"},
                                         StrayCase{"writeData", ScriptStep::write_data, write_block,
                                                   "Writing memory 0x08000000-0x080000ff.\n.OK.\n"},
                                         StrayCase{"readLength", ScriptStep::read_length, read_block,
                                                   "Reading memory 0x08000000-0x080000ff.\n.OK.\n"}),
                         CaseName());

// A byte left on the line after the GET reply is gone before the next command.
TEST_F(StrayByteTest, ABytePendingBeforeACommandIsDiscarded)
{
    start_link();
    fake_reply({0x00});
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), "Erasing flash memory...OK.\n");
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
}

// Noise and then nothing: the wait ends at the deadline it had, and a
// silent erase fails without the protection commands.
TEST_F(StrayByteTest, NoiseAloneIsSilenceWithinTheSameDeadline)
{
    start_link();
    device.failures = {{ScriptStep::erase_command, 0, 1, Fault::noise}};
    EXPECT_EQ(erase_flash(port), 4);
    EXPECT_EQ(err(), "Erasing flash memory...failed.\n" + kOneStray);
    EXPECT_EQ(fake_port.clock_ms, 202u);   // one wait: 200, 1 ms a byte, 1 ms of wire time
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
}

// Only a NACK refuses the erase and leads to the lock and unlock.
TEST_F(StrayByteTest, ANackAfterNoiseStillRefuses)
{
    start_link();
    device.failures = {{ScriptStep::erase_command, 0, 1, Fault::noise}};
    fake_port.on_send = nullptr;
    attach(device);
    const auto scripted = fake_port.on_send;
    fake_port.on_send = [&](const std::vector<std::uint8_t>& frame) {
        scripted(frame);
        if (frame == std::vector<std::uint8_t>{0x44, 0xBB})
            fake_reply({0x1F});
    };
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(device.count(ScriptStep::protect_command), 2);
    err();
}

// An adapter that echoes (a half-duplex or one-wire link): the 0x7F that
// comes back before the ACK turns on the echo's check, every send then
// reads its own bytes back before the device's answer, and that answer is
// waited for as long as on a plain link, from the moment the echo is in.
using EchoTest = LinkTest;

const std::string kEchoLine =
    "The adapter echoes what it sends (a half-duplex or one-wire link): the echo is read and checked.\n";

TEST_F(EchoTest, IsFoundAtTheSynchronisationAndReadBackFromThenOn)
{
    fake_port.echo = true;
    ASSERT_EQ(open_link(port), 0);
    EXPECT_EQ(trace(), join({kLinkSetup, kBootTry, "recv(1)",
                             "discard send(00 FF) recv(2) recv(1) recv(2) recv(11) recv(1)"}));

    fake_port.events.clear();
    memory_image.flash[0] = 0x5A;
    ASSERT_EQ(write_memory(port, {0x08000000, 0x080000FF}, memory_image.flash), 0);
    EXPECT_EQ(err(), kStartOk + kEchoLine + "Writing memory 0x08000000-0x080000ff.\n.OK.\n");
    const FakeEvent* block = find_event(FakeCall::send, 258);
    ASSERT_NE(block, nullptr);
    const FakeEvent* echo = find_event(FakeCall::receive, 258, block - fake_port.events.data());
    ASSERT_NE(echo, nullptr);
    const FakeEvent* ack = find_event(FakeCall::receive, 1, echo - fake_port.events.data());
    ASSERT_NE(ack, nullptr);
    // The echo's own wait covers the block's wire time; the ACK's keeps the
    // whole 200 ms after it.
    EXPECT_GE(echo->timeouts.read_constant, 200u + 23u);
    EXPECT_GE(ack->timeouts.read_constant, 200u);
    EXPECT_EQ(device.count(ScriptStep::write_data), 1);
}

// An echo that differs from what was sent fails the step with its own
// result, and a line says what came back; nothing more is waited for.
TEST_F(EchoTest, ACollisionFailsTheStepAndSaysWhatCameBack)
{
    fake_port.echo = true;
    ASSERT_EQ(open_link(port), 0);
    // 0x7F, GET and its echo are 3 bytes; the write command, its address and
    // the block's length byte 8 more: the block's first byte is the 12th.
    fake_port.echo_changed_at = 11;
    memory_image.flash[0] = 0x5A;
    EXPECT_EQ(write_memory(port, {0x08000000, 0x080000FF}, memory_image.flash), 3);
    EXPECT_EQ(err(), kStartOk + kEchoLine + "Writing memory 0x08000000-0x080000ff.\n.failed.\n" + stopped_at(0x08000000) +
                         "The echo of 0x5A came back as 0xA5: something else sends on the half-duplex line at "
                         "the same time.\n");
}

}   // namespace
