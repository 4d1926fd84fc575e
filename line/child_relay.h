#pragma once

// The tool's children, as --ports and a station run them: each child's
// output passed on line by line, each line whole and, for --ports, after
// "[<port>] ", on the stream it came on; a stop signal passed to every
// child; and each child's result.

#include <cstddef>

#include "common/records.h"
#include "line/line_system.h"

constexpr std::size_t kRelayLineSize = 4096;
constexpr std::size_t kMaxRelays = 16;
constexpr std::size_t kMaxChildArguments = 256;

struct RelayStream {
    char text[kRelayLineSize];
    std::size_t size;
};

struct Relay {
    ChildRun run;
    char prefix[kPathBufferSize + 4];   // "[<port>] ", or ""
    bool held;          // keep the output instead of passing it on (a station's wait)
    RelayStream out;
    RelayStream err;
    RelayStream kept;   // a held child's lines, the last ones that fit
    int result;         // the exit status, or -signal
};

// The child's arguments: this run's own, but for those that keep says no
// to, with added after the program's name.
struct ChildArguments {
    const char* values[kMaxChildArguments + 2];
    std::size_t count;
};
void child_arguments(int argc, char** argv, bool (*keep)(const char* item), const char* const* added,
                     std::size_t added_count, ChildArguments& arguments);

// Starts the child: false, with a line that says so, when the system refuses.
bool start_relay(Relay& relay, const ChildArguments& arguments);

// Passes the children's output on until every one has ended, and fills
// each result. A stop signal that comes meanwhile is passed on to each
// child, and returned; 0 when none came.
int relay_children(Relay* relays, std::size_t count);

// What a held child wrote to standard error, its last kRelayLineSize bytes
// at most, put out now.
void release_held(Relay& relay);
