#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/argument_vector.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kPollInterval{2};

// Standard input for a run: input in a pipe that holds all of it, or /dev/null.
int input_descriptor(const std::optional<std::string>& input)
{
    if (!input)
        return open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const bool fed = write(ends[1], input->data(), input->size()) == static_cast<ssize_t>(input->size());
    close(ends[1]);
    if (!fed) {
        ADD_FAILURE() << "could not feed standard input";
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

}   // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const fs::path& directory, ChildStreams streams, const ChildOptions& options)
{
    ArgumentVector arguments(argv);
    ArgumentVector environment(env);

    start_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        if (dup2(streams.in, 0) < 0 || dup2(streams.out, 1) < 0 || dup2(streams.err, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(126);
        for (const int descriptor : options.closed)
            close(descriptor);
        if (options.controlling_terminal) {
            const int terminal = setsid() < 0 ? -1 : open(options.controlling_terminal->c_str(), O_RDWR);
            if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0)
                _exit(126);
            close(terminal);
        }
        if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0))
            _exit(126);
        // Not allowed without privilege: the child then runs as the test does.
        if (options.ahead_by)
            setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - *options.ahead_by);
        execve(arguments.data()[0], arguments.data(), environment.data());
        // Shows in the run's standard error, where the test's check reports it.
        const char* parts[] = {"cannot run ", arguments.data()[0], ": ", std::strerror(errno), "\n"};
        for (const char* part : parts) {
            // Nothing is left to tell if standard error itself fails.
            const ssize_t ignored = write(2, part, std::strlen(part));
            static_cast<void>(ignored);
        }
        _exit(127);
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), wait_status_(other.wait_status_), start_(other.start_),
      end_(other.end_)
{
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        let_go();
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        wait_status_ = other.wait_status_;
        start_ = other.start_;
        end_ = other.end_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    let_go();
}

void ChildProcess::let_go()
{
    kill_and_reap(SIGKILL);
}

bool ChildProcess::wait_until(Clock::time_point deadline)
{
    while (running()) {
        const pid_t done = waitpid(pid_, &wait_status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            reaped_ = true;
            end_ = Clock::now();
            break;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

void ChildProcess::kill_and_reap(int signal)
{
    if (!running())
        return;
    kill(pid_, signal);
    waitpid(pid_, &wait_status_, 0);
    reaped_ = true;
    end_ = Clock::now();
}

bool ChildProcess::stop(int signal, Clock::time_point deadline)
{
    if (running())
        kill(pid_, signal);
    return wait_until(deadline);
}

int ChildProcess::exit_status() const
{
    return reaped_ && WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
}

int ChildProcess::end_signal() const
{
    return reaped_ && WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0;
}

milliseconds ChildProcess::elapsed() const
{
    return std::chrono::duration_cast<milliseconds>(end_ - start_);
}

std::vector<std::string> this_environment()
{
    std::vector<std::string> env;
    for (char** variable = environ; *variable != nullptr; ++variable)
        env.emplace_back(*variable);
    return env;
}

fs::path find_on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream entries(path != nullptr ? path : "");
    for (std::string entry; std::getline(entries, entry, ':');) {
        const fs::path candidate = fs::path(entry.empty() ? "." : entry) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::optional<std::string> read_line(int fd, Clock::time_point deadline)
{
    // A byte at a time, so that nothing after the line is taken from the child.
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        char c = 0;
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0 || read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

CapturedRun::CapturedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& directory, const fs::path& capture,
                         const std::optional<std::string>& input, const ChildOptions& options)
    : capture_(capture)
{
    const int in = input_descriptor(input);
    const int out = open((capture.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open((capture.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in >= 0 && out >= 0 && err >= 0)
        child_ = ChildProcess(argv, env, directory, {in, out, err}, options);
    for (const int fd : {in, out, err})
        if (fd >= 0)
            close(fd);
}

ProcessResult CapturedRun::finish(unsigned timeout_ms)
{
    ProcessResult result;
    if (!child_.started()) {
        ADD_FAILURE() << "could not start the process for " << capture_;
        return result;
    }
    if (!child_.wait_until(child_.started_at() + milliseconds(timeout_ms))) {
        child_.kill_and_reap(SIGKILL);
        result.timed_out = true;
    }
    result.elapsed = child_.elapsed();
    if (!result.timed_out) {
        result.status = child_.exit_status();
        result.signal = child_.end_signal();
    }
    result.out = file_text(capture_.string() + ".out");
    result.err = file_text(capture_.string() + ".err");
    return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const fs::path& directory, const fs::path& capture, unsigned timeout_ms,
                          const std::optional<std::string>& input)
{
    CapturedRun run(argv, env, directory, capture, input);
    return run.finish(timeout_ms);
}
