#pragma once

// ser2net as a child of the test, as a fixture host runs it: a telnet
// accepter with RFC 2217 on 127.0.0.1 in front of each device given, each on
// a TCP port of its own, from a generated configuration with chardelay off.
// Running once every accepter takes connections; stopped with SIGTERM.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class Ser2netProcess {
public:
    Ser2netProcess() = default;
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;
    ~Ser2netProcess();

    // Starts it for devices (pseudo-terminals) with its configuration and
    // standard error in directory; false, with why, when it does not come up.
    bool start(const std::vector<std::string>& devices, const std::filesystem::path& directory,
               std::string& why);
    // "rfc2217://127.0.0.1:<port>" of the i-th device.
    std::string url(std::size_t i) const;
    bool running() const { return child_.running(); }
    // A client connection to the i-th device that ser2net has opened the
    // device for (and locked it), or -1, with why, when it never lets one.
    int hold(std::size_t i, std::string& why) const;
    void stop();

private:
    ChildProcess child_;
    std::vector<int> ports_;
};

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int unused_tcp_port();
