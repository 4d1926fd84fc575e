#include "line/port_children.h"

#include <cstdio>
#include <cstring>

#include "common/result.h"
#include "line/child_relay.h"
#include "line/production_line.h"

namespace {

bool not_ports_item(const char* item)
{
    return std::strncmp(item, "--ports=", 8) != 0;
}

Relay relays[kMaxLinePorts];

void print_summary(const Relay& relay)
{
    if (relay.result == kResultOk)
        std::fprintf(stderr, "%sOK.\n", relay.prefix);
    else if (relay.result < 0)
        std::fprintf(stderr, "%swas interrupted.\n", relay.prefix);
    else
        std::fprintf(stderr, "%sfailed with result %d.\n", relay.prefix, relay.result);
}

}   // namespace

int run_port_children(int argc, char** argv)
{
    catch_line_stops();
    const std::size_t count = line_settings.port_count;
    char port_items[kMaxLinePorts][kPathBufferSize + 2];
    int result = kResultOk;
    for (std::size_t i = 0; i < count; ++i) {
        Relay& relay = relays[i];
        relay = {};
        std::snprintf(relay.prefix, sizeof relay.prefix, "[%s] ", line_settings.ports[i]);
        std::snprintf(port_items[i], sizeof port_items[i], "-p%s", line_settings.ports[i]);
        const char* added[] = {port_items[i]};
        ChildArguments arguments;
        child_arguments(argc, argv, not_ports_item, added, 1, arguments);
        if (!start_relay(relay, arguments))
            relay.result = kResultPort;
    }
    const int stop = relay_children(relays, count);
    for (std::size_t i = 0; i < count; ++i) {
        print_summary(relays[i]);
        if (relays[i].result > result)
            result = relays[i].result;
    }
    if (stop != 0)
        end_by_stop(stop);
    return result;
}
