// The network port (RFC 2217) against a small server on 127.0.0.1 that
// records what the port layer and the built tool send: the negotiation and
// the line settings, 0xFF both ways and telnet commands wherever they fall,
// the failures of the open, the timeouts, and the control lines of the
// boot loader's start and of the reset to run for every -c.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include "tests/port/pty_pair.h"
#include "tests/support/child_process.h"
#include "tests/support/rfc2217_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Timed bounds leave room for a loaded machine; the lower bounds are exact
// where the test itself times them.
constexpr long long kLateMs = 150;
// Pauses between control-line frames are timed where the server receives
// them: the earlier frame of a pair can reach its loop late, so the gap may
// look shorter than the pause the tool kept: by 8 ms seen with the whole CI
// suite running, so a pause counts if most of it shows.
constexpr double kArrivalSlackMs = 25.0;

std::vector<std::string> whats(const std::vector<Rfc2217Record>& records)
{
    std::vector<std::string> texts;
    for (const Rfc2217Record& entry : records)
        texts.push_back(entry.what);
    return texts;
}

// The COM-PORT-OPTION commands and negotiations, without the device's bytes.
std::vector<std::string> options_sent(const Rfc2217Server& server)
{
    std::vector<std::string> texts;
    for (const Rfc2217Record& entry : server.records())
        if (entry.what.compare(0, 5, "data ") != 0 && entry.what != "connect" && entry.what != "disconnect")
            texts.push_back(entry.what);
    return texts;
}

PortHandle open_network(const Rfc2217Server& server, PortFailure& failure)
{
    return port_open(server.url().c_str(), failure);
}

TEST(NetworkPort, NegotiatesBinarySgaAndComPortThenSetsTheLineAndChecksEachAnswer)
{
    const Rfc2217Server server({});
    ASSERT_NE(server.port(), 0);
    PortFailure failure = PortFailure::other;
    const PortHandle port = open_network(server, failure);
    ASSERT_NE(port, kInvalidPort);
    EXPECT_EQ(failure, PortFailure::none);
    ASSERT_TRUE(port_set_line(port, 115200));
    EXPECT_EQ(
        options_sent(server),
        (std::vector<std::string>{"will 0", "do 0", "will 3", "do 3", "will 44", "set-baudrate 115200",
                                  "set-datasize 8", "set-parity 3", "set-stopsize 1", "set-control 1"}));
}

TEST(NetworkPort, ARateTheServerDoesNotMakeIsRefused)
{
    const Rfc2217Server server({.rate_answer = 9600});
    PortFailure failure = PortFailure::other;
    const PortHandle port = open_network(server, failure);
    ASSERT_NE(port, kInvalidPort);
    LineFailure line_failure;
    EXPECT_FALSE(port_set_line(port, 115200, &line_failure));
    EXPECT_EQ(line_failure.fault, LineFault::refused);
    EXPECT_EQ(line_failure.setting, LineSetting::rate);
}

// 0xFF throughout: each of the four bytes goes out doubled.
TEST(NetworkPort, ARateOfAllOnesGoesOutWhole)
{
    const Rfc2217Server server({});
    PortFailure failure = PortFailure::other;
    const PortHandle port = open_network(server, failure);
    ASSERT_NE(port, kInvalidPort);
    EXPECT_TRUE(port_set_line(port, 4294967295u));
    EXPECT_EQ(whats(server.records_starting("set-baudrate")),
              std::vector<std::string>{"set-baudrate 4294967295"});
}

TEST(NetworkPort, APortNumberWithLeadingZerosIsThatNumber)
{
    const Rfc2217Server server({});
    PortFailure failure = PortFailure::other;
    const std::string url = "rfc2217://127.0.0.1:000" + std::to_string(server.port());
    EXPECT_NE(port_open(url.c_str(), failure), kInvalidPort);
    EXPECT_EQ(failure, PortFailure::none);
}

// Each line setting a server does not take, and what the port says of it.
struct LineFailureCase {
    const char* name;
    Rfc2217Behaviour behaviour;
    LineFault fault;
    LineSetting setting;
    std::string said = "";
};

class NetworkLineFailure : public testing::TestWithParam<LineFailureCase> {};

TEST_P(NetworkLineFailure, SaysWhichSettingAndHow)
{
    const LineFailureCase& c = GetParam();
    const Rfc2217Server server(c.behaviour);
    PortFailure open_failure = PortFailure::other;
    const PortHandle port = open_network(server, open_failure);
    ASSERT_NE(port, kInvalidPort);
    LineFailure failure;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port_set_line(port, 115200, &failure));
    EXPECT_EQ(failure.fault, c.fault);
    if (c.fault != LineFault::closed) {
        EXPECT_EQ(failure.setting, c.setting);
    }
    EXPECT_EQ(std::string(failure.said), c.said);
    // Only a setting never answered waits out the 2 s a server has.
    const long long waited = c.fault == LineFault::unanswered ? 2000 : 0;
    EXPECT_GE(ms_since(start), waited - 1);   // the port counts whole milliseconds
    EXPECT_LT(ms_since(start), waited + kLateMs);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NetworkLineFailure,
    testing::Values(
        LineFailureCase{"data_bits", {.refuse_setting = 2}, LineFault::refused, LineSetting::data_bits},
        LineFailureCase{"parity", {.refuse_setting = 3}, LineFault::refused, LineSetting::parity},
        LineFailureCase{"stop_bits", {.refuse_setting = 4}, LineFault::refused, LineSetting::stop_bits},
        LineFailureCase{"flow_control", {.refuse_setting = 5}, LineFault::refused, LineSetting::flow_control},
        // Telnet commands without end meanwhile: the wait still ends at 2 s.
        LineFailureCase{"parity_unanswered_among_endless_nops",
                        {.leave_unanswered = 3, .stream_nops = true},
                        LineFault::unanswered,
                        LineSetting::parity},
        // ser2net's answer to a second client while the first holds the port.
        LineFailureCase{"busy", {.say_and_close = "Port already in use\r\n"}, LineFault::closed,
                        LineSetting::rate, "Port already in use"},
        LineFailureCase{"closed_without_a_word", {.say_and_close = "\r\n"}, LineFault::closed, LineSetting::rate}),
    [](const testing::TestParamInfo<LineFailureCase>& p) { return std::string(p.param.name); });

// Telnet commands without end, the device silent: a read still ends at its
// deadline, dropping what arrived ends at once, and the device's byte still
// comes through.
TEST(NetworkPort, EndlessTelnetCommandsHoldNoWaitPastItsDeadline)
{
    const PtyPair pair = open_pty_pair();
    ASSERT_GE(pair.device, 0);
    const Rfc2217Server server({.stream_nops = true, .device = pair.port_path});
    PortFailure failure = PortFailure::other;
    const PortHandle port = open_network(server, failure);
    ASSERT_NE(port, kInvalidPort);
    ASSERT_TRUE(port_set_line(port, 115200));
    ASSERT_TRUE(port_set_timeouts(port, {1, 200, 1, 200}));
    std::uint8_t byte = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port_receive(port, &byte, 1), 0u);
    EXPECT_GE(ms_since(start), 200);
    EXPECT_LT(ms_since(start), 201 + kLateMs);
    start = Clock::now();
    EXPECT_TRUE(port_discard_received(port));
    EXPECT_LT(ms_since(start), kLateMs);
    // Behind the commands queued before it, which take a while to drop (and
    // longer on a loaded machine: the wait ends as soon as the byte comes).
    ASSERT_TRUE(port_set_timeouts(port, {1, 10000, 1, 200}));
    device_write(pair.device, {0x79});
    EXPECT_EQ(port_receive(port, &byte, 1), 1u);
    EXPECT_EQ(byte, 0x79);
    close(pair.device);
}

struct OpenFailureCase {
    const char* name;
    std::string url;   // "": the server's
    PortFailure failure;
    bool agree_com_port = true;
    bool close_at_once = false;
    Rfc2217Binary binary = Rfc2217Binary::agree;
    bool stream_nops = false;
};

class NetworkOpenFailure : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(NetworkOpenFailure, GivesTheReasonSoon)
{
    const OpenFailureCase& c = GetParam();
    const Rfc2217Server server({.agree_com_port = c.agree_com_port,
                                .binary = c.binary,
                                .close_at_once = c.close_at_once,
                                .stream_nops = c.stream_nops});
    const std::string url = c.url.empty() ? server.url() : c.url;
    const Clock::time_point start = Clock::now();
    PortFailure failure = PortFailure::none;
    EXPECT_EQ(port_open(url.c_str(), failure), kInvalidPort);
    EXPECT_EQ(failure, c.failure);
    EXPECT_LT(ms_since(start), 3000 + kLateMs);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, NetworkOpenFailure,
    testing::Values(OpenFailureCase{"refused", "rfc2217://127.0.0.1:" + std::to_string(unused_tcp_port()),
                                    PortFailure::refused},
                    OpenFailureCase{"unknown_host", "rfc2217://no-such-host.invalid:4001",
                                    PortFailure::host_unknown},
                    OpenFailureCase{"no_com_port_option", "", PortFailure::not_rfc2217, false},
                    OpenFailureCase{"no_com_port_option_among_endless_nops", "", PortFailure::not_rfc2217, false,
                                    false, Rfc2217Binary::agree, true},
                    OpenFailureCase{"closed_at_once", "", PortFailure::closed_by_server, true, true},
                    // Telnet's text rules would turn the device's CR into CR NUL.
                    OpenFailureCase{"binary_not_sent", "", PortFailure::not_binary, true, false,
                                    Rfc2217Binary::wont},
                    OpenFailureCase{"binary_not_taken", "", PortFailure::not_binary, true, false,
                                    Rfc2217Binary::dont},
                    OpenFailureCase{"binary_not_answered", "", PortFailure::not_binary, true, false,
                                    Rfc2217Binary::say_nothing}),
    [](const testing::TestParamInfo<OpenFailureCase>& p) { return std::string(p.param.name); });

// The server passes the device's bytes to a pseudo-terminal that the test plays.
class NetworkPortOnPty : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        pair = open_pty_pair();
        ASSERT_GE(pair.device, 0);
        server.emplace(Rfc2217Behaviour{.interleave_commands = GetParam(), .device = pair.port_path});
        PortFailure failure = PortFailure::other;
        port = open_network(*server, failure);
        ASSERT_NE(port, kInvalidPort);
        ASSERT_TRUE(port_set_line(port, 115200));
        ASSERT_TRUE(port_set_timeouts(port, {1, 200, 1, 200}));
    }

    void TearDown() override
    {
        server.reset();
        if (pair.device >= 0)
            close(pair.device);
    }

    PtyPair pair;
    std::optional<Rfc2217Server> server;
    PortHandle port = kInvalidPort;
};

// Every byte value, and 0xFF in pairs and runs, which telnet doubles.
std::vector<std::uint8_t> bytes_with_iac()
{
    std::vector<std::uint8_t> bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    for (int i = 0; i < 64; ++i)
        bytes.insert(bytes.end(), {0xFF, 0xFF, 0x00, 0xFF});
    return bytes;
}

TEST_P(NetworkPortOnPty, EveryByteValueGoesThroughUnchangedBothWays)
{
    const std::vector<std::uint8_t> bytes = bytes_with_iac();
    ASSERT_EQ(port_send(port, bytes.data(), bytes.size()), bytes.size());
    // The deadlines only bound a failure: the server paces commands between
    // the bytes with short sleeps, which a loaded machine stretches.
    EXPECT_EQ(device_read(pair.device, bytes.size(), 10000), bytes);

    device_write(pair.device, bytes);
    std::vector<std::uint8_t> received(bytes.size());
    ASSERT_TRUE(port_set_timeouts(port, {1, 10000, 1, 200}));
    EXPECT_EQ(port_receive(port, received.data(), received.size()), bytes.size());
    EXPECT_EQ(received, bytes);
}

TEST_P(NetworkPortOnPty, DiscardPurgesAtTheServerAndDropsWhatArrivedHere)
{
    device_write(pair.device, {1, 2, 3});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port_discard_input(port));
    EXPECT_EQ(whats(server->records_starting("purge-data")), std::vector<std::string>{"purge-data 1"});
    device_write(pair.device, {0x79});
    std::uint8_t received[2] = {};
    EXPECT_EQ(port_receive(port, received, 2), 1u);
    EXPECT_EQ(received[0], 0x79);
}

TEST_P(NetworkPortOnPty, ADiscardBeforeACommandDropsWhatArrivedWithoutAskingTheServer)
{
    device_write(pair.device, {1, 2, 0xFF, 3});
    // Time for the bytes to come through the server: 20 ms was too short
    // with the whole suite starting beside this binary.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(port_discard_received(port));
    EXPECT_LT(ms_since(start), kLateMs);
    EXPECT_TRUE(server->records_starting("purge-data").empty());
    device_write(pair.device, {0x79});
    std::uint8_t received[2] = {};
    EXPECT_EQ(port_receive(port, received, 2), 1u);
    EXPECT_EQ(received[0], 0x79);
}

TEST_P(NetworkPortOnPty, SilenceWaitsOutTheReadTimeoutAndAClosedConnectionEndsItAtOnce)
{
    std::uint8_t byte = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port_receive(port, &byte, 1), 0u);
    EXPECT_GE(ms_since(start), 201 - 1);   // the port counts whole milliseconds
    EXPECT_LT(ms_since(start), 201 + kLateMs);

    ASSERT_TRUE(port_set_timeouts(port, {1, 5000, 1, 200}));
    server.reset();   // the host goes away, as an unplugged adapter does
    start = Clock::now();
    EXPECT_EQ(port_receive(port, &byte, 1), 0u);
    EXPECT_LT(ms_since(start), kLateMs);
    EXPECT_EQ(port_send(port, &byte, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, NetworkPortOnPty, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "telnet_commands_between_bytes" : "plain");
                         });

TEST(NetworkPort, AServerThatNeverConfirmsTheControlLinesCostsOneShortWait)
{
    const Rfc2217Server server({.confirm_control = false});
    PortFailure failure = PortFailure::other;
    const PortHandle port = open_network(server, failure);
    ASSERT_NE(port, kInvalidPort);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i)
        port_set_lines(port, {.dtr = i % 2 == 0, .rts = i % 2 != 0});
    EXPECT_LT(ms_since(start), 50 + kLateMs);
    // The server records the commands as its thread gets to them.
    for (int waited = 0; waited < 5000 && server.records_starting("set-control").size() < 6; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(whats(server.records_starting("set-control")),
              (std::vector<std::string>{"set-control 12", "set-control 8", "set-control 11", "set-control 9",
                                        "set-control 12", "set-control 8"}));
}

// The built tool reads 16 bytes from vantrel-sim through the server, which
// stands where ser2net would.
struct ToolRun {
    ProcessResult result;
    std::vector<Rfc2217Record> control;   // SET-CONTROL of DTR and RTS, and PURGE-DATA
};

ToolRun read_through_server(const std::vector<std::string>& options, bool confirm_control)
{
    const ScratchDir scratch("vantrel-network-run");
    SimulatorProcess sim;
    ToolRun run;
    EXPECT_TRUE(sim.start({VANTREL_SIM, "--link", (scratch.path() / "port").string()}, scratch.path(),
                          scratch.path() / "sim.err", std::chrono::milliseconds(10000)));
    const Rfc2217Server server({.confirm_control = confirm_control, .device = sim.slave()});
    std::vector<std::string> argv = {VANTREL_BINARY, "-p" + server.url(), "-r0x08000000:16"};
    argv.insert(argv.end(), options.begin(), options.end());
    run.result = run_process(argv, {}, scratch.path(), scratch.path() / "run", 10000);
    // The tool's last commands are on their way to the server as it exits:
    // they are all recorded once the server has seen the connection close.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (server.records_starting("disconnect").empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const Rfc2217Record& entry : server.records())
        if ((entry.what.compare(0, 12, "set-control ") == 0 && entry.what != "set-control 1") ||
            entry.what.compare(0, 11, "purge-data ") == 0)
            run.control.push_back(entry);
    return run;
}

// One setting of both lines: RTS, then DTR.
std::vector<std::string> control(ControlLines lines)
{
    return {lines.rts ? "set-control 11" : "set-control 12", lines.dtr ? "set-control 8" : "set-control 9"};
}

class NetworkControlLines : public testing::TestWithParam<unsigned> {};

// As on a local port: reset held with boot select at its boot level for
// 50 ms, 100 ms for the boot loader, the purge before the synchronisation;
// at the end reset held 50 ms with boot select at its run level. Each
// setting is RTS then DTR, DTR sent also where it keeps its level.
TEST_P(NetworkControlLines, FollowTheLocalSequenceAndPauses)
{
    // DTR and RTS of each -c: reset held and released for the boot loader,
    // then for the program (the README's wiring table).
    static const char* const kLines[8][4] = {
        {"00", "10", "01", "11"}, {"10", "00", "11", "01"}, {"01", "11", "00", "10"}, {"11", "01", "10", "00"},
        {"00", "01", "10", "11"}, {"01", "00", "11", "10"}, {"10", "11", "00", "01"}, {"11", "10", "01", "00"}};
    const unsigned c = GetParam();
    const ToolRun run = read_through_server({"-c" + std::to_string(c)}, true);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    std::vector<std::string> expected;
    for (int step = 0; step < 4; ++step) {
        if (step == 2)
            expected.push_back("purge-data 1");
        for (const std::string& command :
             control({.dtr = kLines[c][step][0] == '1', .rts = kLines[c][step][1] == '1'}))
            expected.push_back(command);
    }
    ASSERT_EQ(whats(run.control), expected);
    EXPECT_GE(run.control[2].ms - run.control[1].ms, 50.0 - kArrivalSlackMs);
    EXPECT_GE(run.control[4].ms - run.control[3].ms, 100.0 - kArrivalSlackMs);
    EXPECT_GE(run.control[7].ms - run.control[6].ms, 50.0 - kArrivalSlackMs);
}

INSTANTIATE_TEST_SUITE_P(Polarities, NetworkControlLines, testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u));

TEST(NetworkControlLines, AServerThatNeverConfirmsThemDoesNotHoldTheRunUp)
{
    const ToolRun run = read_through_server({}, false);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_LT(run.result.elapsed.count(), 2000);
    ASSERT_EQ(run.control.size(), 9u);
    EXPECT_GE(run.control[2].ms - run.control[1].ms, 50.0 - kArrivalSlackMs);
    EXPECT_GE(run.control[4].ms - run.control[3].ms, 100.0 - kArrivalSlackMs);
}


// A server that cannot carry the device's bytes as they are, or cannot set
// the line up, ends the run with 5 and says why, before a control line moves
// or a byte goes to the device.
struct RefusalCase {
    const char* name;
    Rfc2217Behaviour behaviour;
    std::string first;   // what follows the port's name
    std::string why;
};

class NetworkRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(NetworkRefusal, EndsWithFiveBeforeAnythingReachesTheDevice)
{
    const RefusalCase& c = GetParam();
    const ScratchDir scratch("vantrel-network-refusal");
    const Rfc2217Server server(c.behaviour);
    const ProcessResult result =
        run_process({VANTREL_BINARY, "-p" + server.url(), "-r0x08000000:16"}, {}, scratch.path(),
                    scratch.path() / "run", 10000);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.err, server.url() + c.first + c.why);
    EXPECT_EQ(result.out, "");
    for (const Rfc2217Record& entry : server.records()) {
        const bool control_line = entry.what.compare(0, 12, "set-control ") == 0 && entry.what != "set-control 1";
        EXPECT_FALSE(control_line || entry.what.compare(0, 5, "data ") == 0) << entry.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NetworkRefusal,
    testing::Values(
        RefusalCase{"binary_not_sent", {.binary = Rfc2217Binary::wont}, " could not be opened.\n",
                    "The server does not send binary data: it does not agree to telnet's BINARY mode both ways, "
                    "without which the device's bytes arrive changed.\n"},
        // Not answered is not refused: the server may speak RFC 2217 and be slow.
        RefusalCase{"negotiation_slow", {.negotiation_delay_ms = 4000}, " could not be opened.\n",
                    "The server did not answer within the deadline when asked for RFC 2217: it is slow, or "
                    "serves the port raw; a telnet(rfc2217) accepter answers at once.\n"},
        RefusalCase{"parity_refused", {.refuse_setting = 3}, " could not be set up: ",
                    "the server refused even parity.\n"},
        RefusalCase{"busy", {.say_and_close = "Port already in use\r\n"}, " could not be set up: ",
                    "the server said \"Port already in use\" and closed the connection.\n"
                    "Another client may hold the port, or the host cannot open its device.\n"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// ser2net itself, its port held by another client: the run says so.
TEST(NetworkRefusal, Ser2netWithItsPortHeldByAnotherClient)
{
    const ScratchDir scratch("vantrel-network-busy");
    const PtyPair pair = open_pty_pair();
    ASSERT_GE(pair.device, 0);
    Ser2netProcess ser2net;
    std::string why;
    if (!ser2net.start({pair.port_path}, scratch.path(), why))
        GTEST_SKIP() << why;
    const std::string url = ser2net.url(0);
    const int holder = ser2net.hold(0, why);
    ASSERT_GE(holder, 0) << why;

    const ProcessResult result =
        run_process({VANTREL_BINARY, "-p" + url, "-r0x08000000:16"}, {}, scratch.path(), scratch.path() / "run",
                    10000);
    close(holder);
    close(pair.device);
    EXPECT_EQ(result.status, 5);
    // ser2net writes its line and closes at once; when the close overtakes
    // the line (a reset drops what was not yet read), only the close is seen.
    const std::string hint = "\nAnother client may hold the port, or the host cannot open its device.\n";
    const std::string said = url + " could not be set up: the server said \"Port already in use\" and closed the "
                                   "connection." + hint;
    const std::string closed = url + " could not be set up: the server closed the connection." + hint;
    EXPECT_TRUE(result.err == said || result.err == closed) << result.err;
}

// As on a local port: the message on a line of its own, and the end by the
// signal. The server passes nothing on, so the run is waiting for the
// answer to its synchronisation when the signal comes.
class NetworkStopSignal : public testing::TestWithParam<int> {};

TEST_P(NetworkStopSignal, SaysInterruptedAndEndsByTheSignal)
{
    const ScratchDir scratch("vantrel-network-signal");
    const Rfc2217Server server({});
    CapturedRun run({VANTREL_BINARY, "-p" + server.url(), "-r0x08000000:16"}, {}, scratch.path(),
                    scratch.path() / "run");
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (server.records_starting("data 7f").empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(server.records_starting("data 7f").empty()) << "no synchronisation came";
    kill(run.child().pid(), GetParam());
    const ProcessResult result = run.finish(5000);
    EXPECT_EQ(result.signal, GetParam()) << "status " << result.status;
    EXPECT_EQ(result.err, "Entering boot mode...\nInterrupted.\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, NetworkStopSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// Where the name service never answers: a name is given up on at the
// connect deadline, and an address needs no name service at all.
struct NameServiceCase {
    const char* name;
    std::string host;
    std::string why;
    long long at_least_ms;
};

class SilentNameService : public testing::TestWithParam<NameServiceCase> {};

TEST_P(SilentNameService, EndsTheRunByTheConnectDeadline)
{
    const NameServiceCase& c = GetParam();
    const ScratchDir scratch("vantrel-silent-name-service");
    const std::string url = "rfc2217://" + c.host + ":4001";
    const ProcessResult result = run_process({VANTREL_SILENT_NAME_SERVICE, VANTREL_BINARY, "-p" + url,
                                              "-r0x08000000:16"},
                                             {}, scratch.path(), scratch.path() / "run", 20000);
    if (result.status == 77)
        GTEST_SKIP() << result.err;
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.err, url + " could not be opened.\n" + c.why);
    EXPECT_GE(result.elapsed.count(), c.at_least_ms - 1);   // the port counts whole milliseconds
    // A whole run of the tool in a namespace of its own, which under the
    // sanitizers on a machine running two CI jobs took over 500 ms; an
    // address sent to the silent name service would wait out the 3-s connect
    // deadline, and a name past it the resolver's own timeouts (5 s a try).
    constexpr long long kRunSlackMs = 1500;
    EXPECT_LT(result.elapsed.count(), c.at_least_ms + kRunSlackMs);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SilentNameService,
    testing::Values(
        NameServiceCase{"name", "fixture.test",
                        "The name service did not answer: check the DNS settings, or give the host's address.\n",
                        3000},
        // Nothing listens in the namespace: the connection is refused at once.
        NameServiceCase{"ipv4_address", "127.0.0.1",
                        "The host refused the connection: check the TCP port and that ser2net serves it.\n", 0},
        NameServiceCase{"ipv6_address", "[::1]",
                        "The host refused the connection: check the TCP port and that ser2net serves it.\n", 0}),
    [](const testing::TestParamInfo<NameServiceCase>& p) { return std::string(p.param.name); });

}   // namespace
