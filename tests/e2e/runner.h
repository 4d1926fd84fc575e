#pragma once

// Runs a case: a fresh directory, its own simulator, each run of the tool
// with a bounded wait, and the checks of the case. The simulator is stopped
// even when a check fails.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/cases.h"

struct ToolResult {
    int status = -1;   // the exit status; -1 when the process did not exit by itself
    bool timed_out = false;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

// Runs argv with exactly the environment env, in directory, standard input
// from /dev/null, its output caught in files named capture + ".out" and ".err".
// A process still running after timeout_ms is killed.
ToolResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& directory, const std::filesystem::path& capture,
                       unsigned timeout_ms);

// The first match along this process's PATH, or an empty path.
std::filesystem::path find_on_path(const std::string& program);

void run_case(const Case& test_case);
