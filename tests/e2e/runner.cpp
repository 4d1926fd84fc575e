#include "tests/e2e/runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "tests/e2e/side.h"
#include "tests/front/usage_text.h"
#include "tests/support/child_process.h"
#include "tests/support/event_log.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/simulator_process.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The tool's longest wait is for a mass erase to end: 80 s.
constexpr unsigned kToolTimeoutMs = 120000;
// How often a run is started where its start-up ends before the tool is loaded.
constexpr int kToolStartTries = 3;
constexpr unsigned kSimulatorStartMs = 10000;
constexpr unsigned kSimulatorStopMs = 5000;
// The simulator notices a host closing the port at once; this bounds the wait for it.
constexpr unsigned kHangupWaitMs = 5000;
constexpr milliseconds kPollInterval{2};

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

int count_events(const std::vector<std::string>& events, const std::string& start)
{
    int count = 0;
    for (const std::string& event : events)
        count += starts_with(event, start) ? 1 : 0;
    return count;
}

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

// vantrel-sim on its own pty, with an event log; stopped when the case ends.
struct Simulator {
    SimulatorProcess process;
    fs::path events;

    ~Simulator() { stop(); }

    bool alive() const { return process.running(); }

    void stop()
    {
        if (alive() && !process.stop(milliseconds(kSimulatorStopMs)))
            ADD_FAILURE() << "vantrel-sim did not stop within " << kSimulatorStopMs << " ms of SIGTERM";
    }
};

// Starts the simulator and waits for its ready line, the pty's path.
// Starts the simulator and waits for its ready line: the pty's path, or the
// board's rfc2217:// name.
void start_simulator(Simulator& sim, const fs::path& directory, const std::vector<std::string>& options,
                     bool board)
{
    sim.events = directory / "events.jsonl";
    std::vector<std::string> argv = {VANTREL_SIM, "--events", sim.events.string()};
    const std::vector<std::string> port =
        board ? std::vector<std::string>{"--rfc2217", "0"}
              : std::vector<std::string>{"--link", (directory / "port").string()};
    argv.insert(argv.end(), port.begin(), port.end());
    argv.insert(argv.end(), options.begin(), options.end());
    ASSERT_TRUE(sim.process.start(argv, directory, directory / "sim.err", milliseconds(kSimulatorStartMs)))
        << "vantrel-sim gave no ready line within " << kSimulatorStartMs << " ms; its stderr:\n"
        << file_text(directory / "sim.err");
    ASSERT_TRUE(starts_with(sim.process.slave(), board ? "rfc2217://" : "/dev/"))
        << "unexpected ready line: " << sim.process.slave();
}

// Waits until the simulator has seen every host it served hang up, so that
// the next run meets a device that starts over.
void wait_for_hangups(const Simulator& sim)
{
    const Clock::time_point deadline = Clock::now() + milliseconds(kHangupWaitMs);
    for (;;) {
        const std::vector<std::string> events = read_events(sim.events);
        if (count_events(events, "hangup") >= count_events(events, "session"))
            return;
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "vantrel-sim did not see the port closed within " << kHangupWaitMs << " ms";
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Waits until the occurrence-th event that starts with start is logged, or
// the run has ended, or the deadline.
bool wait_for_event(const Simulator& sim, const std::string& start, int occurrence, ChildProcess& run,
                    Clock::time_point deadline)
{
    for (;;) {
        if (count_events(read_events(sim.events), start) >= occurrence)
            return true;
        if (Clock::now() >= deadline || run.wait_until(Clock::now()))
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::string substitute(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values)
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// Equal texts, or a failure that points at the first line that differs;
// a 1 MiB dump is too long to show whole.
void expect_same_text(const std::string& actual, const std::string& expected, const std::string& what)
{
    if (actual == expected)
        return;
    constexpr std::size_t kShowWhole = 4000;
    if (actual.size() <= kShowWhole && expected.size() <= kShowWhole) {
        ADD_FAILURE() << what << " differs.\n--- expected ---\n"
                      << expected << "\n--- actual ---\n"
                      << actual << "\n---";
        return;
    }
    std::istringstream actual_lines(actual);
    std::istringstream expected_lines(expected);
    std::string actual_line;
    std::string expected_line;
    for (std::size_t number = 1;; ++number) {
        const bool more_actual = static_cast<bool>(std::getline(actual_lines, actual_line));
        const bool more_expected = static_cast<bool>(std::getline(expected_lines, expected_line));
        if (!more_actual && !more_expected)
            break;
        if (more_actual != more_expected || actual_line != expected_line) {
            ADD_FAILURE() << what << " differs first at line " << number << " (" << actual.size()
                          << " bytes, " << expected.size()
                          << " expected).\nexpected: " << expected_line.substr(0, 200)
                          << "\nactual:   " << actual_line.substr(0, 200);
            return;
        }
    }
    ADD_FAILURE() << what << " differs in its line ends (" << actual.size() << " bytes, " << expected.size()
                  << " expected)";
}

// Every line end of raw is CR LF, and there is at least one.
void expect_crlf(const std::string& raw, const std::string& what)
{
    std::size_t lines = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\n')
            continue;
        ++lines;
        if (i == 0 || raw[i - 1] != '\r') {
            ADD_FAILURE() << what << ": a bare LF at byte " << i;
            return;
        }
    }
    EXPECT_GT(lines, 0u) << what << " has no line end at all";
}

void check_run(const Run& run, const ProcessResult& result, const std::map<std::string, std::string>& names,
               const std::string& label, bool vanish_seen)
{
    EXPECT_FALSE(result.timed_out) << label << " did not end within " << kToolTimeoutMs << " ms";
    EXPECT_EQ(result.status, run.status) << label;
    std::string err = mark_banner(side_normalise(result.err));
    if (run.wait_dots) {
        err = std::regex_replace(err, std::regex(R"((memory|device)\.\.\.\.+)"), "$1...<dots>");
        // -e's erase line names its range and units: "... (2 sectors)...", and
        // its dots, if the erase waits two seconds, come after it.
        err = std::regex_replace(err, std::regex(R"(\)\.\.\.\.*)"), ")...<dots>");
    }
    if (run.err.find("<commands>") != std::string::npos)
        err =
            std::regex_replace(err, std::regex(R"(Protocol [0-9]+\.[0-9]+, commands: [^\n]*)"), "<commands>");
    if (run.drops_stray_note)
        err = std::regex_replace(err, std::regex(R"(Ignored \d+ stray bytes? on the line[^\n]*\n)"), "");
    // Where a port that goes away is not seen at once (Wine), it may still
    // be seen when the hang-up comes before the read: either text stands.
    const std::string seen = substitute(run.err, names);
    const bool either = !vanish_seen && !run.err_vanish_unseen.empty();
    const std::string expected = either && err != seen ? substitute(run.err_vanish_unseen, names) : seen;
    expect_same_text(err, expected, label + ": standard error");
    expect_same_text(mark_banner(side_normalise(result.out)), run.out, label + ": standard output");
    if (run.budget_ms != 0) {
        EXPECT_LE(result.elapsed.count(), run.budget_ms + side_margin_ms())
            << label << " took longer than the timeouts it waits through (" << run.budget_ms << " ms) allow";
    }
    if (run.crlf) {
        expect_crlf(result.out, label + ": standard output");
        expect_crlf(result.err, label + ": standard error");
    }
}

void check_events(const EventCheck& check, const std::vector<std::string>& events)
{
    std::size_t next = 0;
    for (const std::string& event : events)
        if (next < check.in_order.size() && starts_with(event, check.in_order[next]))
            ++next;
    EXPECT_EQ(next, check.in_order.size())
        << "the device's event log lacks \"" << (next < check.in_order.size() ? check.in_order[next] : "")
        << "\" (after the ones before it in the case); the log:\n"
        << join_lines(events);
    for (const std::string& banned : check.never)
        EXPECT_EQ(count_events(events, banned), 0)
            << "the device's event log has \"" << banned << "\"; the log:\n"
            << join_lines(events);
}

void copy_executable(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << "cannot copy " << from << " to " << to << ": " << error.message();
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, error);
    ASSERT_FALSE(error) << "cannot make " << to << " executable: " << error.message();
}

}   // namespace

void run_case(const Case& test_case)
{
    const ScratchDir directory("vantrel-e2e", ScratchDir::OnFailure::keep);
    ASSERT_FALSE(directory.path().empty());
    const fs::path work = directory.path() / "work";
    const fs::path bin = directory.path() / "bin";
    const fs::path path_directory = directory.path() / "path";
    const fs::path device = directory.path() / "device";
    const fs::path runs = directory.path() / "runs";
    for (const fs::path& sub : {work, bin, path_directory, device, runs})
        fs::create_directory(sub);
    const ToolFile tool_file = side_tool();
    const fs::path tool = bin / tool_file.name;
    ASSERT_NO_FATAL_FAILURE(copy_executable(tool_file.executable, tool));

    Simulator sim;
    ASSERT_NO_FATAL_FAILURE(start_simulator(sim, device, test_case.sim_options, test_case.board));
    PortNames ports;
    Ser2netProcess ser2net;
    if (test_case.board) {
        const std::string absent = "rfc2217://127.0.0.1:" + std::to_string(unused_tcp_port());
        ports = {sim.process.slave(), sim.process.slave(), absent, absent};
    } else if (test_case.network) {
        // The device on another host: ser2net serves its port over the
        // network, and a TCP port nobody listens on is the absent one.
        std::string why;
        ASSERT_TRUE(ser2net.start({sim.process.slave()}, device, why)) << why;
        const std::string absent = "rfc2217://127.0.0.1:" + std::to_string(unused_tcp_port());
        ports = {ser2net.url(0), ser2net.url(0), absent, absent};
    } else {
        ASSERT_NO_FATAL_FAILURE(side_attach_port(sim.process.slave()));
        ports = side_port_names(device / "port", device / "absent-port");
    }
    const std::map<std::string, std::string> arguments = {{"<port>", ports.port}, {"<absent>", ports.absent}};
    const std::map<std::string, std::string> messages = {{"<port-device>", ports.port_device},
                                                         {"<absent-device>", ports.absent_device}};

    for (const CaseFile& file : test_case.files) {
        const fs::path path = directory.path() / file.path;
        std::ofstream(path, std::ios::binary) << substitute(file.text, arguments);
        ASSERT_TRUE(fs::is_regular_file(path)) << "cannot create " << path;
    }
    const std::vector<std::string> env = side_environment(path_directory);

    std::optional<CapturedRun> overlapping;
    std::size_t overlapping_index = 0;
    // A network connection that closes is seen at once on every side.
    const bool vanish_seen = test_case.network || test_case.board || side_sees_port_vanish();
    for (std::size_t i = 0; i < test_case.runs.size(); ++i) {
        const Run& run = test_case.runs[i];
        std::vector<std::string> args;
        for (const std::string& arg : run.args)
            args.push_back(substitute(arg, arguments));
        std::string label = "run " + std::to_string(i + 1) + " (vantrel";
        for (const std::string& arg : args)
            label += " " + arg;
        label += ")";
        // A start-up of Wine that failed before it loaded the tool is no
        // run of the tool: it is started again, and said so. A run that
        // loaded the tool is never run again, whatever its outcome.
        std::optional<CapturedRun> started;
        ProcessResult result;
        bool synchronised = false;
        for (int attempt = 1;; ++attempt) {
            ToolLoadWatch watch = side_watch_tool_load(tool);
            const std::string capture = std::to_string(i + 1) + (attempt > 1 ? "-again" + std::to_string(attempt) : "");
            started.emplace(side_command(tool, args), env, work, runs / capture, std::nullopt,
                            ChildOptions{.closed = run.closed, .ahead_by = kTimedLead});
            ASSERT_TRUE(started->child().started()) << label;
            // The next run starts while this one holds the port.
            synchronised = run.overlaps_next && wait_for_event(sim, "sync", 1, started->child(),
                                                               Clock::now() + milliseconds(kToolTimeoutMs));
            if (synchronised || (run.overlaps_next && !started->child().wait_until(Clock::now())))
                break;
            const bool watched = watch.fd >= 0;
            result = started->finish(kToolTimeoutMs);
            // The tool says why whenever it fails: a failed run under Wine
            // that printed nothing at all never reached it. Seen with status
            // 66 after Wine had opened vantrel.exe, most likely the low byte
            // of Windows' STATUS_DLL_INIT_FAILED (0xC0000142): a process that
            // failed while its DLLs were set up, before the program's code.
            const bool silent_failure = watched && result.status != 0 && result.out.empty() && result.err.empty();
            if ((side_tool_loaded(watch) && !silent_failure) || result.status == 0 || attempt == kToolStartTries)
                break;
            std::cerr << label << ": the start-up ended with status " << result.status << " after "
                      << result.elapsed.count() << " ms, before the tool ran (standard error: \""
                      << result.err << "\", standard output: \"" << result.out << "\"); started again\n";
        }

        if (run.overlaps_next) {
            EXPECT_TRUE(synchronised) << label << " never synchronised with the device";
            overlapping.emplace(std::move(*started));
            overlapping_index = i;
            continue;
        }
        check_run(run, result, messages, label, vanish_seen);
        if (overlapping) {
            const Run& first = test_case.runs[overlapping_index];
            check_run(first, overlapping->finish(kToolTimeoutMs), messages,
                      "run " + std::to_string(overlapping_index + 1) + " (the one that held the port)",
                      vanish_seen);
            overlapping.reset();
        }
        if (sim.alive())
            wait_for_hangups(sim);
    }
    EXPECT_FALSE(overlapping) << "the case's last run is marked to overlap a next one";

    const std::vector<std::string> events = read_events(sim.events);
    check_events(test_case.events, events);
    ser2net.stop();
    sim.stop();
    if (testing::Test::HasFailure()) {
        std::cerr << "vantrel-sim's stderr:\n" << file_text(device / "sim.err");
        if (test_case.network)
            std::cerr << "ser2net's stderr:\n" << file_text(device / "ser2net.err");
    }
}
