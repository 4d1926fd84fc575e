#pragma once

// -i: what is connected. Once the link is open, each operation has these
// lines printed when settings.show_device is set (ops/operations.cpp): the
// boot loader's version and commands by name, the product ID and the
// device's name, the flash size and layout, the option bytes and whether
// reading is refused. Alone, -i is an operation of its own; beside another
// one, its lines come first and the operation then runs.

#include "chip/flash_layout.h"
#include "port/port.h"

// What show_device found: identified is false when GET ID failed.
struct ShownDevice {
    bool identified = false;
    Chip chip;
};

extern ShownDevice shown_device;

// Prints the lines on standard error and fills shown_device.
void show_device(PortHandle port);
