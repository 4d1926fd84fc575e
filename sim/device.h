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

// Serves one host until it hangs up (RxResult::hangup), a hangup-at fault
// closes the line (RxResult::closed) or a stop is asked for (RxResult::stop).
// The device starts in its boot loader, not synchronised.
RxResult serve_session(const SimOptions& options, DeviceMemory& memory, Wire& wire, EventLog& log);
