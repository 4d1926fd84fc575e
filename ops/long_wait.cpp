#include "ops/long_wait.h"

#include <cstdio>

#include "protocol/boot_loader.h"

namespace {

constexpr std::uint32_t kSliceMs = 1000;

void dot_after(std::uint32_t second)
{
    if (second >= kQuietSeconds)
        std::fputc('.', stderr);
}

// A slice that ended with nothing well before its second: the port is gone.
SliceEnd silence_of(std::uint64_t started)
{
    return port_clock_ms() - started < kSliceMs / 2 ? SliceEnd::gone : SliceEnd::silent;
}

SliceEnd slice_end(Reply reply, std::uint64_t started)
{
    switch (reply) {
    case Reply::ack:
        return SliceEnd::ack;
    case Reply::nack:
        return SliceEnd::nack;
    case Reply::silent:
        break;
    }
    return silence_of(started);
}

}   // namespace

SliceEnd read_slice(PortHandle port)
{
    const std::uint64_t started = port_clock_ms();
    return slice_end(read_reply(port), started);
}

SliceEnd await_slices(PortHandle port, std::uint32_t seconds, std::uint32_t& waited)
{
    SliceEnd end = SliceEnd::silent;
    for (std::uint32_t second = 0; second < seconds && end == SliceEnd::silent; ++second) {
        dot_after(waited);
        end = read_slice(port);
        if (end == SliceEnd::silent)
            ++waited;
    }
    return end;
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

SliceEnd await_device_back(PortHandle port, std::uint32_t quiet_ms, std::uint32_t seconds, bool dots)
{
    for (std::uint32_t second = 0, left = quiet_ms; left > 0; ++second) {
        if (dots)
            dot_after(second);
        const std::uint32_t slice = left < kSliceMs ? left : kSliceMs;
        port_pause(slice);
        left -= slice;
    }
    // One poll a second from the end of the quiet time, the last at seconds;
    // each counts as the whole second it starts in.
    const std::uint32_t quiet_seconds = quiet_ms / kSliceMs < seconds ? quiet_ms / kSliceMs : seconds;
    use_timeouts(port, kMassEraseSliceTimeouts);
    SliceEnd end = SliceEnd::silent;
    for (std::uint32_t poll = quiet_seconds; poll <= seconds && end == SliceEnd::silent; ++poll) {
        if (dots)
            dot_after(poll);
        const std::uint64_t started = port_clock_ms();
        end = slice_end(synchronisation_reply(port), started);
    }
    use_timeouts(port, kNormalTimeouts);
    return end;
}
