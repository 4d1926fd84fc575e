#include "line/station.h"

#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "common/result.h"
#include "line/child_relay.h"
#include "line/production_line.h"

namespace {

struct Tally {
    unsigned runs = 0;
    unsigned failed = 0;
    int largest = kResultOk;
};

bool not_repeat_item(const char* item)
{
    return std::strcmp(item, "--repeat") != 0;
}

bool no_item(const char*)
{
    return false;
}

Relay relay;

void print_tally(const Tally& tally)
{
    std::fprintf(stderr, "%u %s: %u ended with 0, %u failed.\n", tally.runs, tally.runs == 1 ? "run" : "runs",
                 tally.runs - tally.failed, tally.failed);
}

// The wait's child: the port as this run has it, and nothing else to do.
// 0 once the next board is there, -signal on a stop, else its result.
int wait_for_board(char** argv)
{
    char port_item[kPathBufferSize + 24];
    if (settings.port_path[0] != '\0')
        std::snprintf(port_item, sizeof port_item, "-p%s:%u", settings.port_path, static_cast<unsigned>(settings.baud));
    else
        std::snprintf(port_item, sizeof port_item, "-p%u:%u", static_cast<unsigned>(settings.port),
                      static_cast<unsigned>(settings.baud));
    char polarity_item[16];
    std::snprintf(polarity_item, sizeof polarity_item, "-c%u", static_cast<unsigned>(settings.polarity));
    const char* added[] = {"--await-board", port_item, polarity_item};
    ChildArguments arguments;
    child_arguments(1, argv, no_item, added, 3, arguments);
    relay = {};
    relay.held = true;
    if (!start_relay(relay, arguments))
        return kResultPort;
    if (const int stop = relay_children(&relay, 1); stop != 0)
        return -stop;
    if (relay.result != kResultOk)
        release_held(relay);
    return relay.result;
}

}   // namespace

int run_station(int argc, char** argv)
{
    catch_line_stops();
    Tally tally;
    ChildArguments arguments;
    child_arguments(argc, argv, not_repeat_item, nullptr, 0, arguments);
    while (true) {
        relay = {};
        if (!start_relay(relay, arguments))
            relay.result = kResultPort;
        else if (const int stop = relay_children(&relay, 1); stop != 0) {
            print_tally(tally);
            end_by_stop(stop);
        }
        ++tally.runs;
        if (relay.result != kResultOk) {
            ++tally.failed;
            if (relay.result > tally.largest)
                tally.largest = relay.result;
        }
        std::fputs("Waiting for the next board; Ctrl-C ends the station.\n", stderr);
        const int waited = wait_for_board(argv);
        if (waited == kResultOk)
            continue;
        print_tally(tally);
        if (waited > tally.largest)
            return waited;
        return tally.largest;
    }
}
