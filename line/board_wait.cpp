/*
 * Polls the configured port until the board on it has been changed. Each poll asks board_answers
 * for a sign of life; an answer leads to a read of the unique ID, to compare with the first one
 * read, and silence adds to a count that ends in removed. There is no time limit: the loop goes on
 * until one of the two signs of a new board appears.
 */
#include "line/board_wait.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "ops/link_start.h"
#include "ops/run_record.h"
#include "port/port.h"
#include "protocol/boot_loader.h"

namespace {

constexpr std::uint32_t kPollPeriodMs = 1000;
constexpr int kSilentPollsForRemoval = 3;

bool board_answers(PortHandle port)
{
    // Any result but Reply::silent counts as an answer.
    return synchronise(port) || synchronise(port) ||
           enter_boot_mode(port, settings.polarity, kStartupPausesMs[0]) != Reply::silent;
}

// The unique ID of the board that answered, where it can be read.
bool read_unique_id(PortHandle port, std::uint32_t words[3])
{
    // run_record outlives a poll: without this, a failed read could pass off an earlier ID as this
    // board's.
    run_record.unique_id_read = false;
    if (!read_command_list(port, boot_loader_info))
        return false;
    read_device_record(port);
    for (int i = 0; i < 3; ++i)
        words[i] = run_record.unique_id[i];
    return run_record.unique_id_read;
}

bool same_id(const std::uint32_t a[3], const std::uint32_t b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}   // namespace

int await_next_board()
{
    char name[kPathBufferSize + 32];
    port_device_name(settings.port, settings.port_path, name, sizeof name);
    PortFailure failure = PortFailure::none;
    const PortHandle port = port_open(name, failure);
    if (port == kInvalidPort || !port_set_line(port, settings.baud)) {
        std::fprintf(stderr, "%s could not be opened to wait for the next board.\n", name);
        return kResultPort;
    }
    exchange_start(settings.baud);
    use_timeouts(port, kNormalTimeouts);
    std::uint32_t first[3] = {};
    bool first_known = false;
    int silent_polls = 0;
    bool removed = false;
    while (true) {
        const std::uint64_t started = port_clock_ms();
        if (board_answers(port)) {
            // After a removal the ID is not read, so the same board put back counts as the next
            // one.
            if (removed)
                return kResultOk;
            std::uint32_t id[3];
            if (read_unique_id(port, id)) {
                if (first_known && !same_id(id, first))
                    return kResultOk;
                for (int i = 0; i < 3; ++i)
                    first[i] = id[i];
                first_known = true;
            }
            silent_polls = 0;
        } else if (++silent_polls >= kSilentPollsForRemoval) {
            removed = true;
        }
        const std::uint64_t spent = port_clock_ms() - started;
        // A poll of 300 ms is followed by a pause of 700; one that overran gets none, and the
        // subtraction cannot wrap.
        if (spent < kPollPeriodMs)
            port_pause(static_cast<std::uint32_t>(kPollPeriodMs - spent));
    }
}
