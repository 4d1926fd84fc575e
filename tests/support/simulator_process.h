#pragma once

// vantrel-sim as a child of the test: started with its arguments, running
// once it has printed its ready line (the path of its pty), and stopped with
// SIGTERM, on which it saves its state and removes its link.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    ~SimulatorProcess();

    // Starts argv in directory with its standard error in the file err, and
    // waits up to timeout for the ready line; false when either fails.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& directory,
               const std::filesystem::path& err, std::chrono::milliseconds timeout);

    const std::string& slave() const { return slave_; }
    ChildProcess& child() { return child_; }
    bool running() const { return child_.running(); }

    // Waits up to timeout for the simulator to end on its own; its exit
    // status, or -1 when it did not end or a signal ended it.
    int wait_for_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then up to timeout for the end, then SIGKILL; true when it
    // ended before the SIGKILL. Nothing happens to one that is not running.
    bool stop(std::chrono::milliseconds timeout);

private:
    void close_ready();

    ChildProcess child_;
    int ready_ = -1;   // the read end of its standard output
    std::string slave_;
};
