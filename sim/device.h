#pragma once

// The device side of the boot loader's USART protocol: the command handling
// of one session, from the host's first byte to its closing the port.
//
// Nothing here prints: what the host made the device do goes to the event
// log, and main reports how a session ended. A frame that arrives short is
// not given up on: the device waits for its missing bytes for as long as the
// host keeps the port open. Bytes that arrive while the device is busy
// erasing or programming are lost, as on a real USART, and logged as overrun.

#include "sim/event_log.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/wire.h"

// What a reset clears: whether the boot loader is synchronised, and whether
// GO has left it for the program. A host closing the port is a reset,
// unless --no-reset says the board has no reset line.
struct BootState {
    bool synchronised = false;
    bool running = false;   // in the program GO started: deaf to the host until a reset
    // Until then the boot loader is still starting after a reset: what
    // arrives is not read, a 0x7F included.
    WireClock::time_point ready_at{};
};

// The boot state right after a reset at now: starting, unsynchronised.
BootState boot_after_reset(const SimOptions& options, WireClock::time_point now);

// Serves one host until it hangs up (RxResult::hangup), a hangup-at fault
// closes the line (RxResult::closed) or a stop is asked for (RxResult::stop),
// from the boot state the last host left, or after a reset.
RxResult serve_session(const SimOptions& options, DeviceMemory& memory, BootState& boot, Wire& wire,
                       EventLog& log);
