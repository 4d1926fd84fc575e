#pragma once

// Taking the board out of the fixture and putting another in, for a test
// of a station that waits for the next board: SIGUSR1 takes the board away
// (the line is silent: every byte is dropped, none answered), SIGUSR2 puts
// the next board in (its unique ID one more than the last board's, its
// flash, option bytes and protection as the simulator started them, just
// powered on). The handlers only count; the session applies them at the
// next byte that comes.

#include "sim/device.h"
#include "sim/event_log.h"
#include "sim/memory.h"
#include "sim/options.h"

// Installs the handlers; false with errno set.
bool catch_board_swaps();

// Applies the swaps asked for since the last call (events "board-out" and
// "board-in"); true while no board is in, for a byte that then goes
// unanswered (event "unanswered").
bool board_absent(const SimOptions& options, DeviceMemory& memory, BootState& boot, EventLog& log);
