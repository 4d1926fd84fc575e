#pragma once

// --log: the run's JSON line, appended to the file in one write once the run
// has ended (line/json_line.h builds it, line/line_system.h appends it).

#include <cstdint>

#include "line/line_system.h"

// Opens the log before the port opens: 0, or 1 with the line that names it.
int open_run_log(LineFile& file);

struct LoggedRun {
    int result;
    std::uint64_t milliseconds;
    bool serial_taken;
    std::uint32_t serial;
};

// Appends the line; a line that could not be written is said on standard
// error, and the run's result stands.
void append_run_line(LineFile file, const LoggedRun& run);
