#pragma once

// Runs a program as a child of the test, as a user or a host would: exactly
// the arguments and environment given, in a chosen working directory, with
// its standard streams where the test wants them. Every wait is bounded, and
// a child the test lets go of is killed, so that no test hangs on one.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

using Clock = std::chrono::steady_clock;

struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

struct ChildOptions {
    // Descriptors the child closes before it starts (a run with a standard
    // stream closed).
    std::vector<int> closed = {};
    // The user, and the group of the same number, the child runs as (nobody,
    // for a port the user may not open); the test's own when empty.
    std::optional<uid_t> user = std::nullopt;
    // A terminal the child makes its controlling terminal, in a session of
    // its own, as a shell started in it would have it.
    std::optional<std::string> controlling_terminal = std::nullopt;
    // A nice value below the test's own, where the system allows it (root,
    // as in CI): a simulated device answers within the host's timeouts
    // however loaded the machine is, as the hardware it stands for does.
    std::optional<int> ahead_by = std::nullopt;
};

// What the simulated device, the network server in front of it and the tool
// of an end-to-end case run ahead by. CI runs some hundred processes at once
// on 15 cores: a simulator that waited its turn there for 290 ms missed a
// reply the tool waits 200 ms for, and a tool that waited for its turns ran
// seconds past the timeouts a case allows it. Ten nice levels put them well
// ahead of the test load; they still share the cores among themselves.
constexpr int kTimedLead = 10;

class ChildProcess {
public:
    ChildProcess() = default;
    // argv[0] is the program's path. A program that cannot be started says
    // why on the child's standard error and exits with 127.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& directory, ChildStreams streams,
                 const ChildOptions& options = {});
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool started() const { return pid_ > 0; }
    bool running() const { return started() && !reaped_; }
    pid_t pid() const { return pid_; }
    Clock::time_point started_at() const { return start_; }

    // True once the child has ended; waits until deadline at most.
    bool wait_until(Clock::time_point deadline);
    // Sends signal and waits for the end, however long it takes.
    void kill_and_reap(int signal);
    // Sends signal and waits for the end until deadline at most.
    bool stop(int signal, Clock::time_point deadline);

    // The exit status once it has ended by itself; -1 otherwise.
    int exit_status() const;
    // The signal that ended it; 0 when none did.
    int end_signal() const;
    // From the start until the end was seen.
    std::chrono::milliseconds elapsed() const;

private:
    void let_go();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int wait_status_ = 0;
    Clock::time_point start_;
    Clock::time_point end_;
};

// This process's environment, for a child that gets the same.
std::vector<std::string> this_environment();

// The first match along this process's PATH, or an empty path.
std::filesystem::path find_on_path(const std::string& program);

// The first line the child writes to fd, without its line end; nothing when
// no whole line came by the deadline.
std::optional<std::string> read_line(int fd, Clock::time_point deadline);

// A run that ended, or was ended.
struct ProcessResult {
    int status = -1;   // the exit status; -1 when the process did not exit by itself
    int signal = 0;    // the signal that ended it, when not the kill after the timeout
    bool timed_out = false;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

// A child whose standard output and standard error go into the files
// capture + ".out" and capture + ".err". Standard input is input, from a
// pipe, or /dev/null when there is none.
class CapturedRun {
public:
    CapturedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::filesystem::path& directory, const std::filesystem::path& capture,
                const std::optional<std::string>& input = std::nullopt, const ChildOptions& options = {});

    ChildProcess& child() { return child_; }
    // Waits for the end; a run still going timeout_ms after its start is killed.
    ProcessResult finish(unsigned timeout_ms);

private:
    ChildProcess child_;
    std::filesystem::path capture_;
};

// A whole run: started, waited for and its output read.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::filesystem::path& directory, const std::filesystem::path& capture,
                          unsigned timeout_ms, const std::optional<std::string>& input = std::nullopt);
