#include "ops/device_return.h"

#include <cstdio>

#include "ops/boot_loader_version.h"
#include "ops/link_start.h"

DeviceReturn bring_device_back(PortHandle port, std::uint32_t quiet_ms, std::uint32_t seconds, bool dots)
{
    DeviceReturn result;
    result.waited = await_device_back(port, quiet_ms, seconds, dots);
    switch (result.waited) {
    case SliceEnd::ack:
        result.back = true;
        break;
    case SliceEnd::gone:
        break;
    case SliceEnd::nack:
    case SliceEnd::silent:
        result.reset_avoided = resets_strand_empty_flash();
        result.back = !result.reset_avoided && start_boot_loader(port);
        break;
    }
    return result;
}

void print_power_cycle_needed()
{
    char loader[kLimitedLoaderSize];
    describe_limited_loader(kResetsStrandEmptyFlash, loader, sizeof loader);
    std::fprintf(stderr,
                 "On this part %s does not start again after a reset while the flash is empty (AN2606), so "
                 "none was tried: switch the device off and on, then run again.\n",
                 loader);
}
