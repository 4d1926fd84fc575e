#pragma once

// The production line: what a run does around the operation, for a line
// that programs many boards. --log appends one JSON line per run (run_log),
// --serial takes a number per device from a counter file and puts it in the
// image (serial_number), --ports runs the tool once per port in child
// processes (port_children), --repeat makes a station that waits for the
// next board and runs again (station). The front end fills line_settings
// and hands every run to run_on_line; the items' combinations are its
// table's.

#include <cstddef>
#include <cstdint>

#include "common/records.h"

constexpr std::size_t kMaxLinePorts = 16;
constexpr std::size_t kMaxLoggedFiles = 16;

struct LineSettings {
    char log_path[kPathBufferSize];   // --log=<file>; empty: no log
    std::size_t port_count;           // --ports=<port>,...: each as -p takes its value
    char ports[kMaxLinePorts][kPathBufferSize];
    bool serial;   // --serial=<address>,<counter file>
    std::uint32_t serial_address;
    char counter_path[kPathBufferSize];
    bool repeat;   // --repeat
    // The station's wait for the next board, which a child of the station
    // runs, so that the port is given back before each run.
    bool await_board;
    char port_as_given[kPathBufferSize];   // the last -p's value, for the log; "" when none was given
};

extern LineSettings line_settings;

// Each file item as it was loaded, for the log and --ports: the file's name
// (length bytes of it, without a binary file's "@<address>") and the bytes it
// put in the image.
void note_loaded_file(const char* name, std::size_t length, std::uint64_t bytes);

// Each -p's value as written, the last one kept.
void note_port_as_given(const char* value);

// Whether a file that was loaded is a FIFO, which --ports' children could not read again.
bool fifo_file_loaded();

// The run as the items ask: run_once alone, or around it the log and the
// serial number, or the children of --ports, or a station. The exit status.
int run_on_line(int argc, char** argv, int (*run_once)());
