/*
 * Runs children and merges their output without mixing their lines. child_arguments builds the
 * command line, start_relay starts one child, and relay_children reads all of them in one loop,
 * gathering each stream's bytes in its own buffer until a line is complete. put_line then writes
 * the line with its prefix or, for a held relay, adds it to kept for release_held. The caller sets
 * prefix and held before start_relay, which resets just the sizes and the result.
 */
#include "line/child_relay.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kReadWaitMs = 200;

void keep_text(RelayStream& kept, const char* text, std::size_t size)
{
    // A prefixed full line is longer than the whole buffer, so its head is cut first.
    if (size > sizeof kept.text) {
        text += size - sizeof kept.text;
        size = sizeof kept.text;
    }
    // The oldest bytes make room, even in mid-line: with 4000 kept and 200 to come, 104 go and the
    // buffer is exactly full.
    if (kept.size + size > sizeof kept.text) {
        const std::size_t drop = kept.size + size - sizeof kept.text;
        std::memmove(kept.text, kept.text + drop, kept.size - drop);
        kept.size -= drop;
    }
    std::memcpy(kept.text + kept.size, text, size);
    kept.size += size;
}

// One line, whole, in one write on its stream; a line longer than the
// buffer goes in pieces, each a line of its own.
void put_line(Relay& relay, int stream, const RelayStream& line)
{
    char text[sizeof relay.prefix + kRelayLineSize + 1];
    const std::size_t prefix = std::strlen(relay.prefix);
    std::memcpy(text, relay.prefix, prefix);
    std::memcpy(text + prefix, line.text, line.size);
    text[prefix + line.size] = '\n';
    const std::size_t size = prefix + line.size + 1;
    // Lines of both streams share kept, in the order they were completed.
    if (relay.held) {
        keep_text(relay.kept, text, size);
        return;
    }
    FILE* to = stream == 1 ? stdout : stderr;
    std::fwrite(text, 1, size, to);
    std::fflush(to);
}

void take_output(Relay& relay, int stream, const char* data, std::size_t size)
{
    RelayStream& line = stream == 1 ? relay.out : relay.err;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            put_line(relay, stream, line);
            line.size = 0;
            continue;
        }
        // Tested only when another byte needs the room, so a line of exactly 4096 bytes and its
        // newline still goes out as one.
        if (line.size == sizeof line.text) {
            put_line(relay, stream, line);
            line.size = 0;
        }
        line.text[line.size++] = data[i];
    }
}

// A child's last line without its line end ("Type Enter to exit..." is one) still comes whole.
void end_stream(Relay& relay, int stream)
{
    RelayStream& line = stream == 1 ? relay.out : relay.err;
    if (line.size != 0)
        put_line(relay, stream, line);
    line.size = 0;
}

}   // namespace

void child_arguments(int argc, char** argv, bool (*keep)(const char* item), const char* const* added,
                     std::size_t added_count, ChildArguments& arguments)
{
    arguments.count = 0;
    // The strings are not copied: argv and added must stay valid until the child is started.
    arguments.values[arguments.count++] = argv[0];
    for (std::size_t i = 0; i < added_count && arguments.count < kMaxChildArguments; ++i)
        arguments.values[arguments.count++] = added[i];
    for (int i = 1; i < argc && arguments.count < kMaxChildArguments; ++i)
        if (keep(argv[i]))
            arguments.values[arguments.count++] = argv[i];
    // count is at most 256 here, so the closing null pointer stays inside the 258 slots.
    arguments.values[arguments.count] = nullptr;
}

bool start_relay(Relay& relay, const ChildArguments& arguments)
{
    relay.out.size = relay.err.size = relay.kept.size = 0;
    relay.result = -1;
    if (start_child(arguments.values, relay.run))
        return true;
    std::fprintf(stderr, "%sThe system refused to start vantrel again for this port.\n", relay.prefix);
    // With no process and no streams, relay_children neither reads from this relay nor waits for
    // it, and result stays -1.
    relay.run = {0, kNoFile, kNoFile};
    return false;
}

int relay_children(Relay* relays, std::size_t count)
{
    // count must not exceed kMaxRelays.
    ChildRun runs[kMaxRelays];
    for (std::size_t i = 0; i < count; ++i)
        runs[i] = relays[i].run;
    int passed = 0;
    char buffer[8192];
    while (true) {
        // Just the first signal is passed on, once; reading then continues, so that what the
        // children write while stopping still comes through.
        if (const int signal = line_stop_signal(); signal != 0 && passed == 0) {
            passed = signal;
            for (std::size_t i = 0; i < count; ++i)
                if (runs[i].out != kNoFile || runs[i].err != kNoFile)
                    pass_stop(runs[i], signal);
        }
        bool any_open = false;
        for (std::size_t i = 0; i < count; ++i)
            any_open = any_open || runs[i].out != kNoFile || runs[i].err != kNoFile;
        if (!any_open)
            break;
        ChildOutput output{};
        if (!read_children(runs, count, buffer, sizeof buffer, kReadWaitMs, output))
            continue;
        // A size of 0 marks the end of that stream.
        if (output.size == 0)
            end_stream(relays[output.child], output.stream);
        else
            take_output(relays[output.child], output.stream, buffer, output.size);
    }
    // Waiting comes after all output is read: a child blocked on a full pipe would never end.
    for (std::size_t i = 0; i < count; ++i) {
        relays[i].run = runs[i];
        if (runs[i].process != 0)
            relays[i].result = wait_child(relays[i].run);
    }
    return passed != 0 ? passed : line_stop_signal();
}

void release_held(Relay& relay)
{
    std::fwrite(relay.kept.text, 1, relay.kept.size, stderr);
    std::fflush(stderr);
    relay.kept.size = 0;
}
