// The start of the boot loader: control-line sequences, synchronisation
// retries, the GET reply, and the port that cannot be opened.

#include <cstring>
#include <string>
#include <vector>

#include "common/records.h"
#include "ops/link_start.h"
#include "tests/support/link_fixture.h"

namespace {

using BootStartTest = LinkTest;

TEST_F(BootStartTest, StartsWithLineSettingsThenNormalTimeoutsThenOneGet)
{
    settings.baud = 57600;
    ASSERT_EQ(open_link(port), 0);
    EXPECT_EQ(err(), kStartOk);
    EXPECT_EQ(trace(), join({"open line(57600) timeouts(normal)", kBootTry, kGetExchange}));
    for (const FakeEvent& e : fake_port.events) {
        if (e.call == FakeCall::receive) {
            EXPECT_EQ(e.timeouts.read_multiplier, kNormalTimeouts.read_multiplier);
        }
    }
    EXPECT_NE(port, kInvalidPort);
    EXPECT_EQ(boot_loader_info.command_count, device.commands.size());
    EXPECT_EQ(boot_loader_info.version, device.version);
    EXPECT_EQ(std::vector<std::uint8_t>(boot_loader_info.commands,
                                        boot_loader_info.commands + boot_loader_info.command_count),
              device.commands);
}

// Bit value 1 of -c inverts the line that drives reset, 2 the line that
// drives boot select, and 4 swaps the lines: RTS drives reset, DTR boot
// select. Both lines change in one call, so the board never sees a state
// between two of them.
struct PolarityCase {
    const char* name;
    std::uint32_t polarity;
    const char* boot_entry;
    const char* run_reset;
};

class PolarityTest : public LinkTest, public testing::WithParamInterface<PolarityCase> {};

TEST_P(PolarityTest, DrivesResetAndBootSelect)
{
    settings.polarity = GetParam().polarity;
    ASSERT_EQ(open_link(port), 0);
    EXPECT_EQ(line_trace(), GetParam().boot_entry);
    const std::size_t started = fake_port.events.size();
    reset_to_run(port);
    // Nothing after the release: no pause, and the port stays open.
    EXPECT_EQ(trace(started), GetParam().run_reset);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PolarityTest,
    testing::Values(
        PolarityCase{"polarity0", 0, "DTR=0,RTS=0 pause(50) DTR=1,RTS=0 pause(100)",
                     "DTR=0,RTS=1 pause(50) DTR=1,RTS=1"},
        PolarityCase{"polarity1", 1, "DTR=1,RTS=0 pause(50) DTR=0,RTS=0 pause(100)",
                     "DTR=1,RTS=1 pause(50) DTR=0,RTS=1"},
        PolarityCase{"polarity2", 2, "DTR=0,RTS=1 pause(50) DTR=1,RTS=1 pause(100)",
                     "DTR=0,RTS=0 pause(50) DTR=1,RTS=0"},
        PolarityCase{"polarity3", 3, "DTR=1,RTS=1 pause(50) DTR=0,RTS=1 pause(100)",
                     "DTR=1,RTS=0 pause(50) DTR=0,RTS=0"},
        PolarityCase{"polarity4", 4, "DTR=0,RTS=0 pause(50) DTR=0,RTS=1 pause(100)",
                     "DTR=1,RTS=0 pause(50) DTR=1,RTS=1"},
        PolarityCase{"polarity5", 5, "DTR=0,RTS=1 pause(50) DTR=0,RTS=0 pause(100)",
                     "DTR=1,RTS=1 pause(50) DTR=1,RTS=0"},
        PolarityCase{"polarity6", 6, "DTR=1,RTS=0 pause(50) DTR=1,RTS=1 pause(100)",
                     "DTR=0,RTS=0 pause(50) DTR=0,RTS=1"},
        PolarityCase{"polarity7", 7, "DTR=1,RTS=1 pause(50) DTR=1,RTS=0 pause(100)",
                     "DTR=0,RTS=1 pause(50) DTR=0,RTS=0"}),
    CaseName());

// The synchronisation byte is tried up to three times, each try after a
// reset of its own and each later one longer after it, since a boot loader
// answers only once it has started and some start slowly: the first try as
// soon as ever, the second 1000 ms after the release, the last 3201 ms (the
// slowest startup AN2606 gives, an L47x without its LSE crystal at 2560.5 ms,
// and a quarter more). A NACK comes from a boot loader that is synchronised
// already (a board without a reset line, left so by the last run): GET
// follows at once, and shows whether it is.
struct SyncCase {
    const char* name;
    std::vector<Failure> failures;
    std::uint32_t startup_ms;   // the device hears no 0x7F sooner after the release of reset
    int tries;
    std::string after_tries;   // the trace after the tries
    int result;
    // 50 ms of reset and the pause after it per try, plus 202 ms for each unanswered one
    std::uint64_t clock_ms;
    std::string message = kStartOk;
};

class SyncTest : public LinkTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(SyncTest, TriesThreeTimesAtMostEachLaterOneLonger)
{
    const SyncCase& c = GetParam();
    device.failures = c.failures;
    device.startup_ms = c.startup_ms;

    EXPECT_EQ(open_link(port), c.result);
    EXPECT_EQ(err(), c.message);
    EXPECT_EQ(trace(), join({kLinkSetup, boot_tries(c.tries), c.after_tries}));
    EXPECT_NE(port, kInvalidPort);   // the port stays open for the run reset
    EXPECT_EQ(fake_port.clock_ms, c.clock_ms);
}

constexpr std::uint64_t kFirstTry = 150;
constexpr std::uint64_t kSecondTry = 1050;
constexpr std::uint64_t kLastTry = 3251;
constexpr std::uint64_t kNoAnswer = 202;

INSTANTIATE_TEST_SUITE_P(
    Tries, SyncTest,
    testing::Values(
        // About 5 s in all before a silent device is given up on.
        SyncCase{"silent",
                 {{ScriptStep::sync, 0, 3, Fault::silence}},
                 0,
                 3,
                 "",
                 6,
                 kFirstTry + kSecondTry + kLastTry + 3 * kNoAnswer,
                 kStartFailed},
        SyncCase{"silentTwiceThenAck",
                 {{ScriptStep::sync, 0, 2, Fault::silence}},
                 0,
                 3,
                 kGetExchange,
                 0,
                 kFirstTry + kSecondTry + kLastTry + 2 * kNoAnswer},
        SyncCase{"nackIsSynchronisedAlready",
                 {{ScriptStep::sync, 0, 1, Fault::nack}},
                 0,
                 1,
                 kGetExchange,
                 0,
                 kFirstTry},
        // As a boot loader waiting for the complement of 0x7F answers: first
        // nothing, then NACK.
        SyncCase{"silentThenNack",
                 {{ScriptStep::sync, 0, 1, Fault::silence}, {ScriptStep::sync, 1, 1, Fault::nack}},
                 0,
                 2,
                 kGetExchange,
                 0,
                 kFirstTry + kSecondTry + kNoAnswer},
        SyncCase{"nackThenGetRefused",
                 {{ScriptStep::sync, 0, 1, Fault::nack}, {ScriptStep::get}},
                 0,
                 1,
                 "discard send(00 FF) recv(1)",
                 6,
                 kFirstTry,
                 get_failed("refused GET.")},
        // The last try answered: the slow start is then part of the story.
        SyncCase{"silentTwiceThenGetRefused",
                 {{ScriptStep::sync, 0, 2, Fault::silence}, {ScriptStep::get}},
                 0,
                 3,
                 "discard send(00 FF) recv(1)",
                 6,
                 kFirstTry + kSecondTry + kLastTry + 2 * kNoAnswer,
                 get_failed("refused GET.", true)},
        // A ready device: the first try, as soon as ever.
        SyncCase{"readyIn99ms", {}, 99, 1, kGetExchange, 0, kFirstTry},
        // An H7A3 (545 ms) or an F301 without its crystal (561 ms).
        SyncCase{"startsIn561ms", {}, 561, 2, kGetExchange, 0, kFirstTry + kNoAnswer + kSecondTry},
        // An L47x without its LSE crystal: 2560.5 ms.
        SyncCase{"startsIn2561ms",
                 {},
                 2561,
                 3,
                 kGetExchange,
                 0,
                 kFirstTry + kSecondTry + kLastTry + 2 * kNoAnswer},
        // Slower than any AN2606 lists: each try's reset starts it anew, so
        // no try reaches it.
        SyncCase{"startsIn3202ms",
                 {},
                 3202,
                 3,
                 "",
                 6,
                 kFirstTry + kSecondTry + kLastTry + 3 * kNoAnswer,
                 kStartFailed}),
    CaseName());

// GET replies, scripted byte by byte after the ACK to synchronisation.
struct GetCase {
    const char* name;
    std::vector<std::uint8_t> reply;
    int result;
    const char* receives;   // after the GET command
    std::size_t left_unread;
    const char* failure;   // what the boot loader did, after it answered the synchronisation
};

std::vector<std::uint8_t> get_reply(std::uint8_t count, std::size_t codes_sent,
                                    std::vector<std::uint8_t> close)
{
    std::vector<std::uint8_t> reply = {0x79, count, 0x31};
    for (std::size_t i = 0; i < codes_sent; ++i)
        reply.push_back(static_cast<std::uint8_t>(0x10 + i));
    reply.insert(reply.end(), close.begin(), close.end());
    return reply;
}

class GetReplyTest : public LinkTest, public testing::WithParamInterface<GetCase> {};

// A device that acknowledges the synchronisation and answers GET with reply.
void answer_get_with(const std::vector<std::uint8_t>& reply)
{
    fake_port.on_send = [reply](const std::vector<std::uint8_t>& frame) {
        if (frame == std::vector<std::uint8_t>{0x7F})
            fake_reply({0x79});
        else if (frame == std::vector<std::uint8_t>{0x00, 0xFF})
            fake_port.replies.insert(fake_port.replies.end(), reply.begin(), reply.end());
    };
}

TEST_P(GetReplyTest, AcceptsOnlyACompleteListOfAtMost18)
{
    const GetCase& c = GetParam();
    answer_get_with(c.reply);

    EXPECT_EQ(open_link(port), c.result);
    // Never the wiring hints: the device answered, on the first try.
    EXPECT_EQ(err(), c.result == 0 ? kStartOk : get_failed(c.failure));
    // GET goes out once, whatever its reply, and the synchronisation is not repeated.
    EXPECT_EQ(trace(), join({kLinkSetup, kBootTry, "discard send(00 FF)", c.receives}));
    EXPECT_EQ(fake_port.replies.size(), c.left_unread);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, GetReplyTest,
    testing::Values(
        GetCase{"eighteenCodes", get_reply(18, 18, {0x79}), 0, "recv(1) recv(2) recv(18) recv(1)", 0, ""},
        GetCase{"nineteenCodes", get_reply(19, 19, {0x79}), 6, "recv(1) recv(2)", 20,
                "sent a reply to GET that lists more than 18 commands."},
        GetCase{"getRefused", {0x1F}, 6, "recv(1)", 0, "refused GET."},
        GetCase{"getUnanswered", {}, 6, "recv(1)", 0, "did not answer GET."},
        GetCase{"headCutShort", {0x79, 11}, 6, "recv(1) recv(2)", 0, "sent a short reply to GET."},
        GetCase{"codesCutShort", get_reply(11, 5, {}), 6, "recv(1) recv(2) recv(11)", 0,
                "sent a short reply to GET."},
        GetCase{"closedByNack", get_reply(11, 11, {0x1F}), 6, "recv(1) recv(2) recv(11) recv(1)", 0,
                "refused GET."},
        GetCase{"notClosed", get_reply(11, 11, {}), 6, "recv(1) recv(2) recv(11) recv(1)", 0,
                "sent a short reply to GET."}),
    CaseName());

TEST_F(BootStartTest, EighteenCodesAreKeptInOrder)
{
    answer_get_with(get_reply(18, 18, {0x79}));
    ASSERT_EQ(open_link(port), 0);
    EXPECT_EQ(boot_loader_info.command_count, 18);
    EXPECT_EQ(boot_loader_info.version, 0x31);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(boot_loader_info.commands[i], 0x10 + i) << "code " << i;
}

struct OpenCase {
    const char* name;
    std::uint32_t port;
    const char* device_path;
    PortFailure failure;
    const char* opened;
    const char* reason;   // the line after "... could not be opened."
};

class OpenFailureTest : public LinkTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailureTest, NamesThePortAndWhyAndGivesFive)
{
    const OpenCase& c = GetParam();
    settings.port = c.port;
    settings.port_given = true;
    std::strcpy(settings.port_path, c.device_path);
    fake_port.open_fails = true;
    fake_port.open_failure = c.failure;

    EXPECT_EQ(open_link(port), 5);
    EXPECT_EQ(fake_port.opened_name, c.opened);
    EXPECT_EQ(err(), std::string(c.opened) + " could not be opened.\n" + c.reason + "\n");
    EXPECT_EQ(port, kInvalidPort);
    EXPECT_EQ(trace(), "open");
}

INSTANTIATE_TEST_SUITE_P(
    Ports, OpenFailureTest,
    testing::Values(OpenCase{"byNumber", 7, "", PortFailure::no_such_device, "/dev/ttyS6",
                             "There is no such device: check the port and that the adapter is plugged in."},
                    OpenCase{"byPath", 1, "/dev/vantrel-absent-port", PortFailure::no_such_device,
                             "/dev/vantrel-absent-port",
                             "There is no such device: check the port and that the adapter is plugged in."},
                    OpenCase{"permissionDenied", 1, "/dev/ttyUSB0", PortFailure::permission_denied,
                             "/dev/ttyUSB0",
                             "Permission denied: add the user to the dialout group, then log in again."},
                    OpenCase{"inUse", 1, "/dev/ttyUSB0", PortFailure::in_use, "/dev/ttyUSB0",
                             "It is in use by another program: close that program, then try again."},
                    OpenCase{"notASerialPort", 1, "/dev/null", PortFailure::not_a_serial_port, "/dev/null",
                             "It is not a serial port."},
                    OpenCase{"otherReason", 1, "/dev/ttyUSB0", PortFailure::other, "/dev/ttyUSB0",
                             "The system refused to open it."},
                    OpenCase{"nameServiceSilent", 1, "rfc2217://fixture3:4001", PortFailure::name_service_silent,
                             "rfc2217://fixture3:4001",
                             "The name service did not answer: check the DNS settings, or give the host's "
                             "address."},
                    OpenCase{"notBinary", 1, "rfc2217://fixture3:4001", PortFailure::not_binary,
                             "rfc2217://fixture3:4001",
                             "The server does not send binary data: it does not agree to telnet's BINARY mode "
                             "both ways, without which the device's bytes arrive changed."}),
    CaseName());

// A speed the driver refuses, or replaces with one of its own, leaves the
// device alone: no control line moves and nothing is sent.
TEST_F(BootStartTest, ARateTheDriverRefusesEndsWithFiveBeforeTheLineIsUsed)
{
    settings.port_given = true;
    settings.baud = 7;
    std::strcpy(settings.port_path, "/dev/ttyUSB0");
    fake_port.line_fails = true;

    EXPECT_EQ(open_link(port), 5);
    EXPECT_EQ(err(), "/dev/ttyUSB0 could not be set to 7 bit/s.\n"
                     "Choose a speed the adapter supports, such as 115200.\n");
    EXPECT_EQ(port, kInvalidPort);
    EXPECT_EQ(trace(), "open line(7)");
}

struct LineCase {
    const char* name;
    LineFailure failure;
    const char* lines;   // after the port's name
};

class LineFailureTest : public LinkTest, public testing::WithParamInterface<LineCase> {};

// A server over the network may refuse any setting, leave one unanswered or
// close the connection: each is named, and the device is left alone.
TEST_P(LineFailureTest, SaysWhatTheServerRefusedAndGivesFive)
{
    const LineCase& c = GetParam();
    settings.port_given = true;
    std::strcpy(settings.port_path, "rfc2217://fixture3:4001");
    fake_port.line_fails = true;
    fake_port.line_failure = c.failure;

    EXPECT_EQ(open_link(port), 5);
    EXPECT_EQ(err(), std::string("rfc2217://fixture3:4001") + c.lines);
    EXPECT_EQ(port, kInvalidPort);
    EXPECT_EQ(trace(), "open line(115200)");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFailureTest,
    testing::Values(
        LineCase{"rateRefused", {.fault = LineFault::refused, .setting = LineSetting::rate},
                 " could not be set to 115200 bit/s.\nChoose a speed the adapter supports, such as 115200.\n"},
        LineCase{"parityRefused", {.fault = LineFault::refused, .setting = LineSetting::parity},
                 " could not be set up: the server refused even parity.\n"},
        LineCase{"flowControlRefused", {.fault = LineFault::refused, .setting = LineSetting::flow_control},
                 " could not be set up: the server refused a line without flow control.\n"},
        LineCase{"stopBitsUnanswered",
                 {.fault = LineFault::unanswered, .setting = LineSetting::stop_bits, .waited_ms = 2001},
                 " could not be set up: the server did not answer the request for one stop bit within 2 s.\n"},
        LineCase{"rateUnansweredAfterText",
                 {.fault = LineFault::unanswered, .setting = LineSetting::rate, .waited_ms = 2000,
                  .said = "Port busy"},
                 " could not be set up: the server said \"Port busy\" and did not answer the request for "
                 "115200 bit/s within 2 s.\nAnother client may hold the port, or the host cannot open its "
                 "device.\n"},
        LineCase{"closed", {.fault = LineFault::closed},
                 " could not be set up: the server closed the connection.\nAnother client may hold the port, "
                 "or the host cannot open its device.\n"},
        LineCase{"busy", {.fault = LineFault::closed, .said = "Port already in use"},
                 " could not be set up: the server said \"Port already in use\" and closed the connection.\n"
                 "Another client may hold the port, or the host cannot open its device.\n"}),
    CaseName());

struct NoPortCase {
    const char* name;
    std::vector<std::string> devices;
    const char* listed;   // what follows "No port was given."
};

class NoPortTest : public LinkTest, public testing::WithParamInterface<NoPortCase> {};

// Where port 1 is no default, a run that names no port opens nothing.
TEST_P(NoPortTest, OpensNothingAndListsTheSerialDevices)
{
    const NoPortCase& c = GetParam();
    fake_port.has_default = false;
    fake_port.devices = c.devices;

    EXPECT_EQ(open_link(port), 5);
    EXPECT_EQ(err(), std::string("No port was given.\n") + c.listed);
    EXPECT_EQ(port, kInvalidPort);
    EXPECT_EQ(trace(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ports, NoPortTest,
    testing::Values(
        NoPortCase{"noneFound",
                   {},
                   "No serial devices were found: plug in the adapter, then give its device with -p.\n"},
        NoPortCase{"someFound",
                   {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", "/dev/ttyACM0", "/dev/ttyUSB0"},
                   "Give one of these serial devices with -p:\n"
                   "  /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0\n"
                   "  /dev/ttyACM0\n"
                   "  /dev/ttyUSB0\n"}),
    CaseName());

// Port 1 is still the default where it is one, and -p names a port
// wherever it is given.
TEST_F(BootStartTest, TheDefaultPortOrAGivenOneIsOpened)
{
    const struct {
        bool has_default;
        bool port_given;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    fake_port.open_fails = true;
    for (const auto& c : cases) {
        fake_port.opened_name.clear();
        settings.port_given = c.port_given;
        fake_port.has_default = c.has_default;
        EXPECT_EQ(open_link(port), 5);
        EXPECT_EQ(fake_port.opened_name, "/dev/ttyS0") << c.has_default << c.port_given;
    }
    err();
}

}   // namespace
