#pragma once

// What the production line needs of the operating system, one file per
// system behind this header (line_system_posix.cpp, line_system_win.cpp):
// a log file that takes each line in one append, a counter file under an
// exclusive lock, the tool started again as a child with its output on
// pipes, stop signals for a run that holds no port, the run's last line on
// standard error, and the time of day. Nothing here prints.

#include <cstddef>
#include <cstdint>

using LineFile = std::intptr_t;
constexpr LineFile kNoFile = -1;

// Opened to append (O_APPEND, FILE_APPEND_DATA), created when missing.
LineFile open_log(const char* path);
// The whole line in one write: lines of runs that share the file never mix.
bool append_line(LineFile file, const char* text, std::size_t size);

// Opened for reading and writing (never created), and locked
// exclusively; waits while another run holds the lock. kNoFile when it
// cannot be opened or locked.
LineFile lock_counter(const char* path);
// Up to size bytes from the start.
std::size_t read_counter(LineFile file, char* out, std::size_t size);
// Replaces the contents, on the disk before it returns.
bool rewrite_counter(LineFile file, const char* text, std::size_t size);
// Gives the lock back and closes.
void release_counter(LineFile file);

// "2027-01-03T04:44:57Z"
void utc_time(char out[24]);

// What path names, asked without opening it: a FIFO gives its bytes once,
// and opening it again could wait for a writer.
bool is_regular_file(const char* path);
bool is_fifo(const char* path);

// The tool started again with argv (argv[0] is ignored: the running
// executable is started), standard input from nowhere, its standard output
// and error on two pipes.
struct ChildRun {
    std::intptr_t process;
    LineFile out;   // kNoFile once it has ended
    LineFile err;
};
bool start_child(const char* const* argv, ChildRun& child);

// Waits up to timeout_ms for output of any child; what came, from which
// child and stream (1: standard output, 2: standard error). A stream at its
// end comes once with size 0 and is closed. False when nothing came in time.
struct ChildOutput {
    std::size_t child;
    int stream;
    std::size_t size;
};
bool read_children(ChildRun* children, std::size_t count, char* buffer, std::size_t size,
                   std::uint32_t timeout_ms, ChildOutput& output);

// Once both streams ended: the child's exit status, or -signal when a
// signal ended it.
int wait_child(ChildRun& child);

// Stop signals (Ctrl-C, a kill, a closed terminal) for a run that holds no
// port: noted, not acted on, so that the children can be waited for.
void catch_line_stops();
// The signal noted since; 0 when none.
int line_stop_signal();
// Sends the signal to a child that may not have had it (a kill of this
// process alone).
void pass_stop(const ChildRun& child, int signal);
// Ends this process by the signal, as the run would have ended without catching it.
[[noreturn]] void end_by_stop(int signal);

// From here on, everything the run writes to standard error still goes
// there, each write at once and whole, and passes through
// note_error_bytes (line/error_line.h) too.
void keep_last_error_line();
// Before the log line: what is on its way to standard error has passed.
void settle_error_output();
