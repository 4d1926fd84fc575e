// How a port is named on Linux and macOS: by its device path, or by a port
// number as on Windows. A file of its own, so that the test port layer names
// ports exactly as the real one does.

#include "port/port.h"

#include <cstdio>

bool port_takes_device_paths()
{
    return true;
}

void port_device_name(std::uint32_t port, const char* device_path, char* out, std::size_t size)
{
    if (size == 0)
        return;
    // COMn is /dev/ttyS(n-1), as under Wine. Port 0 gives /dev/ttyS-1, which no
    // driver creates, so it fails to open like any other absent port.
    const int length = device_path != nullptr && device_path[0] != '\0'
                           ? std::snprintf(out, size, "%s", device_path)
                           : std::snprintf(out, size, "/dev/ttyS%lld", static_cast<long long>(port) - 1);
    // A name cut short could be another device's: leave it empty instead.
    if (length < 0 || static_cast<std::size_t>(length) >= size)
        out[0] = '\0';
}
