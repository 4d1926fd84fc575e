#pragma once

// The device side of the boot loader's USART protocol: the memory a host
// programs and the command handling of one session, from the host's first
// byte to its closing the port.

#include <cstdint>
#include <vector>

#include "sim/event_log.h"
#include "sim/options.h"
#include "sim/wire.h"

// What survives a reset: flash, option bytes and readout protection.
struct DeviceMemory {
    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> option_bytes;
    bool read_protected = false;
};

// Erased flash (or --fill), option bytes 0xFF, protection as --protected.
DeviceMemory initial_memory(const SimOptions& options);

// Serves one host until it hangs up (RxResult::hangup), a hangup-at fault
// closes the line (RxResult::closed) or a stop is asked for (RxResult::stop).
// The device starts in its boot loader, not synchronised.
RxResult serve_session(const SimOptions& options, DeviceMemory& memory, Wire& wire,
                       EventLog& log);
