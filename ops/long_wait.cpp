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
