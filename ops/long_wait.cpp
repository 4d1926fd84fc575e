#include "ops/long_wait.h"

#include <cstdio>

#include "protocol/boot_loader.h"

namespace {

constexpr std::uint64_t kSliceMs = 1000;

void dot_after(std::uint32_t second)
{
    if (second >= kQuietSeconds)
        std::fputc('.', stderr);
}

}   // namespace

SliceEnd read_slice(PortHandle port)
{
    const std::uint64_t started = port_clock_ms();
    switch (read_reply(port)) {
    case Reply::ack:
        return SliceEnd::ack;
    case Reply::nack:
        return SliceEnd::nack;
    case Reply::silent:
        break;
    }
    return port_clock_ms() - started < kSliceMs / 2 ? SliceEnd::gone : SliceEnd::silent;
}

void print_port_gone()
{
    std::fputs("The port went away: the adapter was unplugged, or the network server closed the "
               "connection.\n",
               stderr);
}

void print_wait_end(SliceEnd end, std::uint32_t seconds)
{
    if (end == SliceEnd::gone)
        print_port_gone();
    else
        std::fprintf(stderr, "The device did not answer for %u s.\n", static_cast<unsigned>(seconds));
}

SliceEnd await_device_back(PortHandle port, std::uint32_t seconds, bool dots)
{
    use_timeouts(port, kMassEraseSliceTimeouts);
    SliceEnd end = SliceEnd::silent;
    for (std::uint32_t second = 0; second < seconds && end == SliceEnd::silent; ++second) {
        if (dots)
            dot_after(second);
        const std::uint64_t started = port_clock_ms();
        if (synchronise(port))
            end = SliceEnd::ack;
        else if (port_clock_ms() - started < kSliceMs / 2)
            end = SliceEnd::gone;
    }
    use_timeouts(port, kNormalTimeouts);
    return end;
}

void wait_quietly(std::uint32_t milliseconds)
{
    for (std::uint32_t second = 0; milliseconds > 0; ++second) {
        dot_after(second);
        const std::uint32_t slice = milliseconds < kSliceMs ? milliseconds : kSliceMs;
        port_pause(slice);
        milliseconds -= slice;
    }
}
