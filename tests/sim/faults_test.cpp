// Each --fault changes one answer of the boot loader, and only that one.

#include <filesystem>

#include "tests/sim/sim_harness.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

struct Step {
    enum Kind { exchange, silence, reopen, hangup } kind;
    Bytes out;
    Bytes reply;
};

Step exchange(const Bytes& out, const Bytes& reply)
{
    return {Step::exchange, out, reply};
}

Step silence(const Bytes& out)
{
    return {Step::silence, out, {}};
}

Step reopen_port()
{
    return {Step::reopen, {}, {}};
}

// The reply, then the line goes: the case ends there.
Step hangup(const Bytes& out, const Bytes& reply)
{
    return {Step::hangup, out, reply};
}

const Step kSync = exchange({0x7F}, {kAck});

Bytes read_request(std::size_t count)
{
    return command(0x11) + address_frame(kFlash) + length_frame(count);
}

Bytes write_request(const Bytes& data)
{
    return command(0x31) + address_frame(kFlash) + data_frame(data);
}

Bytes read_reply(const Bytes& data)
{
    return Bytes{kAck, kAck, kAck} + data;
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
};

void PrintTo(const FaultCase& test_case, std::ostream* out)
{
    *out << test_case.name;
}

class Faults : public SimTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ChangeTheirAnswer)
{
    start(GetParam().args);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = GetParam().steps[i];
        switch (step.kind) {
        case Step::exchange:
            expect_reply(step.out, step.reply);
            break;
        case Step::silence:
            expect_silence(step.out);
            break;
        case Step::reopen:
            reopen();
            break;
        case Step::hangup:
            expect_hangup(step.out, step.reply);
            break;
        }
    }
}

const Bytes kErased4 = {0xFF, 0xFF, 0xFF, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Sim, Faults,
    testing::Values(
        FaultCase{"Silent", {"--fault", "silent"}, {silence({0x7F}), silence(command(0x00))}},
        FaultCase{
            "NackSync", {"--fault", "nack-sync"}, {exchange({0x7F}, {kNack}), exchange({0x7F}, {kNack})}},
        FaultCase{"NackGet",
                  {"--fault", "nack-get"},
                  {kSync, exchange(command(0x00), {kNack}),
                   exchange(command(0x01), {kAck, 0x31, 0x00, 0x00, kAck})}},
        // Half of the eleven codes, and no closing ACK.
        FaultCase{
            "ShortGet",
            {"--fault", "short-get"},
            {kSync, exchange(command(0x00), {kAck, 0x0B, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21}), silence({})}},
        FaultCase{"LongGet",
                  {"--fault", "long-get"},
                  {kSync, exchange(command(0x00), {kAck, 0x13, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21,
                                                   0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0x00, 0x01,
                                                   0x02, 0x11, 0x21, 0x31, 0x44, 0x63, kAck}),
                   silence({})}},
        FaultCase{"NoErase",
                  {"--fault", "no-erase", "--commands", "00,11,31,43,44,82,92"},
                  {kSync, exchange(command(0x00), {kAck, 0x05, 0x31, 0x00, 0x11, 0x31, 0x82, 0x92, kAck}),
                   exchange(command(0x44), {kNack}), exchange(command(0x43), {kNack})}},
        FaultCase{"NackGo",
                  {"--fault", "nack-go"},
                  {kSync, exchange(command(0x21), {kNack}),
                   exchange(command(0x01), {kAck, 0x31, 0x00, 0x00, kAck})}},
        FaultCase{"NackErase",
                  {"--fault", "nack-erase"},
                  {kSync, exchange(command(0x44), {kNack}),
                   exchange(command(0x01), {kAck, 0x31, 0x00, 0x00, kAck})}},
        FaultCase{"NackEraseParam",
                  {"--fault", "nack-erase-param"},
                  {kSync, exchange(write_request({1, 2, 3, 4}), {kAck, kAck, kAck}),
                   exchange(command(0x44) + Bytes{0xFF, 0xFF, 0x00}, {kAck, kNack}),
                   exchange(read_request(4), {kAck, kAck, kAck, 1, 2, 3, 4})}},
        // The second WRITE MEMORY of a session and everything after it go
        // unanswered; the next session counts afresh.
        FaultCase{"StopAckWrite",
                  {"--fault", "stop-ack-write=2"},
                  {kSync, exchange(write_request({1, 2, 3, 4}), {kAck, kAck, kAck}), silence(command(0x31)),
                   silence(command(0x00)), silence({0x7F}), reopen_port(), kSync,
                   exchange(read_request(4), {kAck, kAck, kAck, 1, 2, 3, 4}),
                   exchange(command(0x31), {kAck})}},
        FaultCase{"ShortRead",
                  {"--fault", "short-read"},
                  {kSync, exchange(read_request(4), {kAck, kAck, kAck, 0xFF, 0xFF, 0xFF}), silence({}),
                   exchange(read_request(4), Bytes{kAck, kAck, kAck} + kErased4)}},
        // The first ACK comes, the second never, and protection stays as it was.
        FaultCase{"ProtectAckOnce",
                  {"--fault", "protect-ack-once"},
                  {kSync, exchange(command(0x82), {kAck}), silence({}), silence(command(0x00)), reopen_port(),
                   kSync, exchange(read_request(4), Bytes{kAck, kAck, kAck} + kErased4)}},
        FaultCase{"SilentAfterReset",
                  {"--fault", "silent-after-reset"},
                  {kSync, exchange(command(0x82), {kAck, kAck}), silence({0x7F}), reopen_port(), kSync,
                   exchange(command(0x11), {kNack})}},
        // The change takes effect, and the device is still synchronised:
        // a lone 0x7F opens a command, the next byte's NACK ends it.
        FaultCase{"NoSelfReset",
                  {"--fault", "no-self-reset"},
                  {kSync, exchange(command(0x73), {kAck, kAck}), silence({0x7F}), exchange({0x7F}, {kNack}),
                   exchange(read_request(4), read_reply(kErased4))}},
        FaultCase{"HangupAtSelfReset",
                  {"--fault", "hangup-at-self-reset"},
                  {kSync, hangup(command(0x73), {kAck, kAck})}},

        // nack-at refuses the K-th occurrence of its step and no other.
        FaultCase{"NackAtFirstSync",
                  {"--fault", "nack-at=sync"},
                  {exchange({0x7F}, {kNack}), kSync, exchange(command(0x11), {kAck})}},
        FaultCase{"NackAtSecondWrite",
                  {"--fault", "nack-at=write:2"},
                  {kSync, exchange(write_request({1, 2, 3, 4}), {kAck, kAck, kAck}),
                   exchange(command(0x31), {kNack}), exchange(command(0x31), {kAck}),
                   exchange(address_frame(kFlash + 4) + data_frame({5, 6, 7, 8}), {kAck, kAck}),
                   exchange(read_request(8), read_reply({1, 2, 3, 4, 5, 6, 7, 8}))}},
        // Refused at its second answer, the device neither locks nor resets:
        // it is still synchronised, and reads.
        FaultCase{
            "NackAtProtectDone",
            {"--fault", "nack-at=protect-done"},
            {kSync, exchange(command(0x82), {kAck, kNack}), exchange(read_request(4), read_reply(kErased4))}},
        // A refused data block is not stored.
        FaultCase{"NackAtWriteData",
                  {"--fault", "nack-at=write-data"},
                  {kSync, exchange(write_request({1, 2, 3, 4}), {kAck, kAck, kNack}),
                   exchange(read_request(4), read_reply(kErased4))}},

        // silent-at goes quiet at its step until the next session, which
        // counts afresh.
        FaultCase{"SilentAtSecondReadLength",
                  {"--fault", "silent-at=read-len:2"},
                  {kSync, exchange(read_request(4), read_reply(kErased4)),
                   exchange(command(0x11) + address_frame(kFlash), {kAck, kAck}), silence(length_frame(4)),
                   silence(command(0x00)), reopen_port(), kSync,
                   exchange(read_request(4), read_reply(kErased4))}},
        // The length is acknowledged, and no byte of the block follows.
        FaultCase{"SilentAtReadData",
                  {"--fault", "silent-at=read-data"},
                  {kSync, exchange(command(0x11) + address_frame(kFlash), {kAck, kAck}),
                   exchange(length_frame(4), {kAck}), silence({}), silence(command(0x00))}},
        // A protected device stays protected, its flash unerased behind it.
        FaultCase{"SilentAtUnprotectDone",
                  {"--fault", "silent-at=unprotect-done", "--protected"},
                  {kSync, exchange(command(0x92), {kAck}), silence({}), reopen_port(), kSync,
                   exchange(command(0x11), {kNack})}},
        FaultCase{"SilentAtEraseCommand",
                  {"--fault", "silent-at=erase"},
                  {kSync, silence(command(0x44)), silence(command(0x00))}},

        // hangup-at closes the line at its step; a hangup in the block
        // comes after half of it.
        FaultCase{"HangupAtSync", {"--fault", "hangup-at=sync"}, {hangup({0x7F}, {})}},
        FaultCase{"HangupAtSecondReadData",
                  {"--fault", "hangup-at=read-data:2"},
                  {kSync, exchange(read_request(4), read_reply(kErased4)),
                   exchange(command(0x11) + address_frame(kFlash), {kAck, kAck}),
                   hangup(length_frame(16), {kAck, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}},
        FaultCase{"HangupAtEraseParameter",
                  {"--fault", "hangup-at=erase-param"},
                  {kSync, exchange(command(0x44), {kAck}), hangup({0xFF, 0xFF, 0x00}, {})}},

        // stray-at adds a 0x00 beside the answer: after it, or before it
        // (during the erase's work) with @MS; the other steps answer as usual.
        FaultCase{"StrayAfterGet",
                  {"--fault", "stray-at=get"},
                  {kSync,
                   exchange(command(0x00), {kAck, 0x0B, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63,
                                            0x73, 0x82, 0x92, kAck, 0x00}),
                   exchange(command(0x01), {kAck, 0x31, 0x00, 0x00, kAck})}},
        FaultCase{"StrayDuringTheErase",
                  {"--fault", "stray-at=erase-param@50", "--erase-ms", "200"},
                  {kSync, exchange(command(0x44), {kAck}), exchange({0xFF, 0xFF, 0x00}, {0x00, kAck}),
                   exchange(command(0x44), {kAck})}},
        FaultCase{"StrayAtTheSecondWriteCommand",
                  {"--fault", "stray-at=write:2"},
                  {kSync, exchange(write_request(kErased4), {kAck, kAck, kAck}),
                   exchange(command(0x31), {kAck, 0x00})}}),
    CaseName());

// The line going is the end of the simulator: it saves the device as it
// does when stopped, removes its link and logs the session's end.
TEST_F(SimTest, HangupSavesTheStateAndEnds)
{
    const std::string state = path("device.state");
    const std::string link = path("port");
    start({"--state", state, "--link", link, "--fault", "hangup-at=write-addr:2"});
    sync();
    write_block(kFlash, {1, 2, 3, 4});
    expect_reply(command(0x31), {kAck});
    expect_hangup(address_frame(kFlash + 4), {});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    const std::vector<std::string> events = event_names();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "fault");
    EXPECT_EQ(events.back(), "hangup");
    EXPECT_NE(event_lines()[events.size() - 2].find(R"("name":"hangup-at=write-addr:2")"), std::string::npos);

    close_port();
    start({"--state", state});
    sync();
    EXPECT_EQ(hex(read_block(kFlash, 8)), hex({1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}   // namespace
