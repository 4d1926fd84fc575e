// vantrel-sim: plays an STM32 in its system-memory boot loader on a
// pseudo-terminal, so that a host can be tried without a board.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/version.h"
#include "sim/board.h"
#include "sim/board_swap.h"
#include "sim/device.h"
#include "sim/event_log.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/state_file.h"
#include "sim/stop_signal.h"
#include "sim/wire.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Points path at the slave; an old symlink is replaced in one rename, any
// other file is left alone.
bool create_link(const std::string& path, const std::string& slave, std::string& error)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = path + " exists and is not a symlink";
        return false;
    }
    const std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    if (symlink(slave.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot create symlink " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removes the link only while it still points at this simulator's slave.
void remove_link(const std::string& path, const std::string& slave)
{
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == slave) {
        unlink(path.c_str());
    }
}

bool save(const SimOptions& options, const DeviceMemory& memory)
{
    if (options.state_path.empty()) {
        return true;
    }
    std::string error;
    if (!save_state(options.state_path, options, memory, error)) {
        std::fprintf(stderr, "vantrel-sim: %s\n", error.c_str());
        return false;
    }
    return true;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "vantrel-sim: %s\n", message.c_str());
    return kExitFailed;
}

}   // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "vantrel-sim: %s\n%s", error.c_str(), kUsageText);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsageText, stdout);
        return kExitOk;
    }
    if (options.print_version) {
        std::printf("vantrel-sim %s\n", VANTREL_VERSION);
        return kExitOk;
    }
    if (options.list_parts) {
        print_parts(stdout);
        return kExitOk;
    }

    DeviceMemory memory = initial_memory(options);
    if (!options.state_path.empty()) {
        if (load_state(options.state_path, options, memory, error) == StateLoad::bad) {
            return fail(error);
        }
        memory.read_protected = memory.read_protected || options.start_protected;
        apply_start_write_protection(options, memory);
    }
    EventLog log;
    if (!event_log_open(log, options.events_path.c_str())) {
        return fail("cannot write event log " + options.events_path + ": " + std::strerror(errno));
    }
    if (!catch_board_swaps()) {
        return fail(std::string("cannot catch signals: ") + std::strerror(errno));
    }
    const int stop = catch_stop_signals();
    if (stop < 0) {
        return fail(std::string("cannot catch signals: ") + std::strerror(errno));
    }
    Wire wire;
    wire.echo = options.echo;
    wire.echo_collides = options.echo_collides;
    wire.echo_collision = options.echo_collision;
    std::string slave;
    BootState boot;   // powered on long before a host comes
    Board board;
    if (options.rfc2217) {
        // The ready line names the network port; there is no terminal to link to.
        if (!board_open(board, options, boot, log, slave, error)) {
            return fail(error);
        }
        wire_open_board(wire, stop, options.baud, options.latency_ms, board);
        options.link_path.clear();
    } else if (!wire_open(wire, stop, options.baud, options.latency_ms, slave, error)) {
        return fail(error);
    }
    if (!options.link_path.empty() && !create_link(options.link_path, slave, error)) {
        return fail(error);
    }
    // The ready line: whoever started the simulator may open the port now.
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);

    int status = kExitOk;
    while (wire_wait_for_host(wire)) {
        log_event(log, "session");
        const RxResult end = serve_session(options, memory, boot, wire, log);
        if (end == RxResult::stop) {
            break;
        }
        log_event(log, "hangup");
        if (end == RxResult::closed) {
            // hangup-at took the port away: no host can reach this device
            // again, so it stops as on SIGTERM.
            break;
        }
        wire_end_session(wire);
        // The board's reset comes from its pins, not from the end of a connection.
        if (!options.no_reset && !options.rfc2217) {
            boot = boot_after_reset(options, WireClock::now());   // the host's closing the port
        }
        if (!save(options, memory)) {
            status = kExitFailed;
        }
        if (options.once) {
            break;
        }
    }
    if (!save(options, memory)) {
        status = kExitFailed;
    }
    if (!options.link_path.empty()) {
        remove_link(options.link_path, slave);
    }
    event_log_close(log);
    return status;
}
