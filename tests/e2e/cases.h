#pragma once

// The end-to-end cases: runs of the real tool against vantrel-sim, shared by
// the native runner and the one that runs vantrel.exe under Wine.
//
// Placeholders, filled in by the runner for its side:
//   in arguments and file texts
//     <port>            the simulator's port: its pty path here, 7 under Wine
//     <absent>          a port that does not exist: a missing path, 30 under Wine
//   in expected standard error
//     <port-device>     the tool's name for <port>: the path, \\.\COM7 under Wine
//     <absent-device>   the tool's name for <absent>: the path, \\.\COM30 under Wine
//     <banner>          the banner line of the usage text (its wording is the tool's)
//     <commands>        -i's line of the protocol version and the commands, which
//                       differ between the simulator's device profiles
// Under Wine the tool's output is compared after CR LF is turned into LF.

#include <string>
#include <vector>

#include "tests/e2e/hex_files.h"

enum class Side { both, native_only, wine_only };

// A file created before the first run, by path under the case's directory:
// "work/..." is the tool's working directory, "bin/..." lies beside the
// executable and "path/..." is the only directory on the child's PATH.
struct CaseFile {
    std::string path = {};
    std::string text = {};
};

struct Run {
    std::vector<std::string> args = {};
    int status = 0;
    std::string err = {};
    std::string out = {};   // empty, or the Intel HEX of what the read gives
    // Starts this run, waits until the device has answered its
    // synchronisation, then makes the next run while this one goes on.
    bool overlaps_next = false;
    // The run's wall time may not exceed this plus the runner's margin; 0: no bound.
    unsigned budget_ms = 0;
    // Checks the raw output, before the runner's line-end normalisation, for
    // CR LF line ends throughout (the Windows C runtime's text mode).
    bool crlf = false;
    // Standard descriptors (0, 1, 2) the run starts without, as after 2>&-;
    // native runs only.
    std::vector<int> closed = {};
    // The dots of a long wait after "...", whose count depends on the
    // device's timing, are compared as "<dots>" (one or more).
    bool wait_dots = false;
    // Standard error is compared without the note on stray bytes, which a
    // byte that races the tool's discard before a command may or may not give.
    bool drops_stray_note = false;
    // Where it differs: standard error when a local port that goes away is
    // seen as a silent device (see side_sees_port_vanish).
    std::string err_vanish_unseen = {};
};

// What the simulator's event log must show after the last run. Events are
// written as their fields in order, without the time: "cmd 0x31",
// "write 0x08000000 256", "erase mass", "session".
struct EventCheck {
    std::vector<std::string> in_order = {};   // each starts an event, in this order, others between
    std::vector<std::string> never = {};      // no event starts with any of these
};

struct Case {
    std::string name = {};
    Side side = Side::both;
    std::vector<std::string> sim_options = {};
    std::vector<CaseFile> files = {};
    std::vector<Run> runs = {};
    EventCheck events = {};
    // The tool reaches the device through ser2net on 127.0.0.1, by RFC 2217:
    // <port> and <port-device> are its rfc2217:// name, <absent> and
    // <absent-device> one where nobody listens.
    bool network = false;
    // The simulator serves the board itself by RFC 2217 (--rfc2217), its
    // NRST and BOOT0 behind the adapter's DTR and RTS: <port> and
    // <port-device> are its rfc2217:// name. Native runs only.
    bool board = false;
};

std::vector<Case> table_cases();
std::vector<Case> fault_matrix_cases();
std::vector<Case> go_cases();
// The boot loader's own version: -i's lines and the limitations worked round.
std::vector<Case> boot_loader_cases();
// The waits for a device that resets itself after a protection change.
std::vector<Case> wait_cases();
// --option: a field changed by name on each family, its refusals and failures.
std::vector<Case> option_field_cases();
// Writes into a write-protected unit on every path, which the write's samples find.
std::vector<Case> confirm_cases();
// Cases of both through ser2net, and the network's own.
std::vector<Case> network_cases();
// The board behind the adapter: every wiring, --probe, and echoing links.
std::vector<Case> board_cases();

// Message fragments as the tool prints them.
std::string loading(const std::string& name);
std::string program_range(unsigned high);
std::string option_range(unsigned low, unsigned high);
std::string writing(unsigned low, unsigned high);
std::string reading(unsigned low, unsigned high);
std::string dots(unsigned count);
std::string verifying(unsigned low, unsigned high);
// The line after a transfer's "failed.\n" that names the block it stopped at.
std::string stopped_at(unsigned address);

extern const char* const kBootOk;
extern const char* const kNoSuchDevice;
extern const char* const kInUse;
extern const char* const kBootFailed;   // with its hint
// A boot loader that answered the synchronisation and then failed GET as
// what says ("refused GET.").
std::string get_failed(const std::string& what);
extern const char* const kEraseOk;
extern const char* const kAlternativeErase;
extern const char* const kProtectedHint;
// A write's line where readout protection refuses the protection bits' READ MEMORY.
extern const char* const kProtectionUnread;
extern const char* const kOk;
// -i's option field lines: the simulated F40x's at the factory, and where
// readout protection refuses the read.
extern const char* const kF4OptionFields;
// -i's lines on the G0 profile, from the GET reply's to readout protection's.
extern const char* const kG0Shown;
extern const char* const kOptionFieldsRefused;
extern const char* const kFailed;
extern const char* const kOptionHint;
extern const char* const kPause;
