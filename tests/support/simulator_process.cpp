#include "tests/support/simulator_process.h"

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

SimulatorProcess::~SimulatorProcess()
{
    close_ready();
}

bool SimulatorProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                             const std::filesystem::path& err, std::chrono::milliseconds timeout)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in >= 0 && err_file >= 0)
        child_ = ChildProcess(argv, this_environment(), directory, {in, out[1], err_file}, {.ahead_by = kTimedLead});
    for (const int fd : {in, err_file, out[1]})
        if (fd >= 0)
            close(fd);
    close_ready();
    ready_ = out[0];
    if (!child_.started())
        return false;
    const std::optional<std::string> line = read_line(ready_, Clock::now() + timeout);
    slave_ = line.value_or("");
    return line.has_value();
}

int SimulatorProcess::wait_for_exit(std::chrono::milliseconds timeout)
{
    if (!child_.wait_until(Clock::now() + timeout))
        return -1;
    close_ready();
    return child_.exit_status();
}

bool SimulatorProcess::stop(std::chrono::milliseconds timeout)
{
    const bool ended = child_.stop(SIGTERM, Clock::now() + timeout);
    if (!ended)
        child_.kill_and_reap(SIGKILL);
    close_ready();
    return ended;
}

void SimulatorProcess::close_ready()
{
    if (ready_ >= 0) {
        close(ready_);
        ready_ = -1;
    }
}
