#pragma once

// What the link tests share: a fixture that starts every test from the state
// of a fresh run with the device's answers in a ScriptedBootLoader, and readable
// renderings of the calls the link made on the test port.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ops/link_start.h"
#include "tests/support/scripted_boot_loader.h"
#include "tests/support/bytes.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_port.h"
#include "tests/support/stderr_capture.h"

// The fake's port 1, which it fails to open when told to, with the reason.
inline const std::string kPortAbsent =
    "/dev/ttyS0 could not be opened.\n"
    "There is no such device: check the port and that the adapter is plugged in.\n";
inline const std::string kStartOk = "Entering boot mode...OK\n";
inline const std::string kStartFailedLine = "Entering boot mode...failed to start the USART boot loader.\n";
inline const std::string kSlowStartLine =
    "A slowly starting boot loader was waited for: the last try came 3.2 s after the reset.\n";
inline const std::string kStartHint = "Check TX and RX (crossed), -c (README, \"Which -c\"), BOOT0 and the "
                                      "speed; if DTR and RTS are not wired, "
                                      "set BOOT0 high and press reset before the run.\n" +
                                      kSlowStartLine;
inline const std::string kStartFailed = kStartFailedLine + kStartHint;
// A boot loader that answered the synchronisation and then failed GET as
// what says ("refused GET."); slow when that answer came on the last try.
inline std::string get_failed(const std::string& what, bool slow = false)
{
    return kStartFailedLine + "The boot loader answered the synchronisation and then " + what + "\n" +
           (slow ? kSlowStartLine : "");
}

// The lines after a transfer's "failed.\n".
inline const std::string kReadoutProtectedHint =
    "Readout protection is probably set: -u clears it and erases the flash.\n";
std::string stopped_at(std::uint32_t address);

// Traces (see trace()) of the link's usual steps, with polarity 0 and the
// ScriptedBootLoader's default command list of 11 codes.
inline const std::string kLinkSetup = "open line(115200) timeouts(normal)";
inline const std::string kBootTry = "DTR=0,RTS=0 pause(50) DTR=1,RTS=0 pause(100) discard send(7F) recv(1)";
// The tries of a synchronisation, each giving a slow boot loader longer after
// the reset: the first n of them.
std::string boot_tries(int n);
inline const std::string kAllBootTries = boot_tries(3);
inline const std::string kGetExchange = "discard send(00 FF) recv(1) recv(2) recv(11) recv(1)";
inline const std::string kRunReset = "DTR=0,RTS=1 pause(50) DTR=1,RTS=1";
inline const std::string kStarted = kLinkSetup + " " + kBootTry + " " + kGetExchange;

// The parts joined by spaces, empty parts left out.
std::string join(std::initializer_list<std::string> parts);

// The text repeated, joined by spaces.
std::string repeat(const std::string& text, int times);

// One token per call: open, line(115200), timeouts(long), DTR=1,RTS=0 (both lines),
// pause(50), discard, send(7F), recv(1), recv(1,long) (a receive under the
// long timeouts; "erase" for the one-second reads of a mass-erase wait),
// joined by spaces; from the event at index first on. A set of timeouts
// shows only where the timeouts it builds on change, not the wire time
// added to them step by step.
std::string trace(std::size_t first = 0);

// The same, for the control lines and pauses alone.
std::string line_trace();

// Every send, one frame each.
std::vector<Bytes> sent_frames();

// How many sends were exactly these bytes.
int frames_equal_to(const Bytes& bytes);

class LinkTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // All that the code under test wrote to standard error so far; ends the capture.
    std::string err();

    // Starts the link with open_link against the device; its events, messages
    // and the device's step counts are cleared, so tests see only what follows.
    void start_link();

    ScriptedBootLoader device;
    PortHandle port = kInvalidPort;

private:
    StderrCapture stderr_;
};
