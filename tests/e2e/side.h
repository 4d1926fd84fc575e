#pragma once

// What differs between the two runners: the native vantrel (side_native.cpp),
// and vantrel.exe under Wine (side_wine.cpp). Everything else is shared.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/cases.h"

// How the tool is told about ports, and how it names them in messages.
struct PortNames {
    std::string port;
    std::string port_device;
    std::string absent;
    std::string absent_device;
};

bool side_runs_case(Side side);

// The simulator's port as the tool reaches it; link is the symlink the
// simulator made, slave the pty it points to. absent is a path that does not exist.
PortNames side_port_names(const std::filesystem::path& link, const std::filesystem::path& absent);
// Makes the simulator's pty the port that <port> names.
void side_attach_port(const std::string& slave);

// The executable under test, and its name in the case's bin directory: the
// runner runs a copy there, so that a settings file beside the executable is
// the case's own.
struct ToolFile {
    std::filesystem::path executable;
    std::string name;
};
ToolFile side_tool();
// The command that runs the copy tool with args.
std::vector<std::string> side_command(const std::filesystem::path& tool,
                                      const std::vector<std::string>& args);
// The whole environment of a tool run: PATH is path_directory alone.
std::vector<std::string> side_environment(const std::filesystem::path& path_directory);

// The tool's output as the cases state it.
std::string side_normalise(const std::string& text);
// Added to every run's time budget: process start, and Wine's own start.
unsigned side_margin_ms();

// Whether a local port that goes away under the tool ends its reads at once,
// as a hung-up pty does natively. Wine's serial layer instead runs each read
// to its timeout, so the tool sees a silent device.
bool side_sees_port_vanish();

// Whether the run's own executable was loaded: watched from before the run
// starts until it has ended. Natively exec starts the tool or the run says
// why (127), so it always was. Under Wine, Wine's own start-up can fail
// before it opens vantrel.exe; that run never reached the tool, and the
// runner starts it again (run_case).
struct ToolLoadWatch {
    int fd = -1;
};
ToolLoadWatch side_watch_tool_load(const std::filesystem::path& tool);
// Ends the watch.
bool side_tool_loaded(ToolLoadWatch& watch);
