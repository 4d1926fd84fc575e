#pragma once

// -i: what is connected. Once the link is open, open_link has these lines
// printed when settings.show_device is set: the boot loader's version and
// commands by name, the product ID and the device's name, the flash size and
// layout, the option bytes and whether reading is refused. Alone, -i is an
// operation of its own; beside another one, its lines come first and the
// operation then runs.

#include "link/flash_layout.h"
#include "link/port.h"

// What show_device found: identified is false when GET ID failed.
struct ShownDevice {
    bool identified = false;
    Chip chip;
};

extern ShownDevice shown_device;

// Prints the lines on standard error and fills shown_device.
void show_device(PortHandle port);

// The -i operation alone: 0 (an unknown product ID included), 4 when GET ID
// failed, 5 or 6; the device is reset to run once the link has started.
int run_identify_operation();
