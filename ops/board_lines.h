#pragma once

// The board's reset input (NRST) and boot-select input (BOOT0), and the -c
// value that says how the adapter's control lines reach them. Every reset
// of a run goes through board_set: the reset and synchronisation, the
// slow-start tries, the reset to run, GO's paths and --probe's tries; the
// port below turns the lines into DTR and RTS on a local port or RFC 2217's
// SET-CONTROL over the network. Another way to drive the pins (the GPIO
// lines of a single-board computer) would be a second branch of board_set,
// chosen by a setting of its own, with the same two pins and wiring.
//
// Who prints: nobody.

#include <cstdint>

#include "common/records.h"
#include "port/port.h"

struct BoardPins {
    bool reset_held;   // NRST low: the device is held in reset
    bool boot_loader;  // BOOT0 at the level that selects the boot loader
};

// The control lines that put the pins so with this wiring (-c's value, see
// kWiringCount). With -c0 a
// cleared DTR holds reset and a cleared RTS selects the boot loader (an
// adapter's DTR# and RTS# pins through one inverting stage to NRST, straight
// to BOOT0).
ControlLines lines_for(std::uint32_t wiring, BoardPins pins);

// Both pins at once (see port_set_lines). Unchecked: a line that does not
// move shows in what follows, a boot loader that does not answer or a
// program that does not start.
void board_set(PortHandle port, std::uint32_t wiring, BoardPins pins);
