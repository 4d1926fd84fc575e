#pragma once

// Starting the link and leaving it: open_link opens the port at the speed
// asked for, resets the device into its boot loader with the control lines
// (synchronising up to three times) and reads the command list (GET);
// reset_to_run starts the device's own program at the end.
//
// Who prints: open_link prints its step and outcome ("Entering boot
// mode...OK") or why it failed; the rest prints nothing.
//
// Results: open_link returns 0, 5 (port) or 6 (no boot loader), which its
// caller passes up untouched. enter_boot_mode and start_boot_loader return
// true or false, and their callers turn false into a result code.

#include "port/port.h"
#include "protocol/boot_loader.h"

// The boot loader's GET reply, read by open_link.
extern BootLoaderInfo boot_loader_info;

// Resets the device with boot select at its boot level and synchronises.
bool enter_boot_mode(PortHandle port);

// enter_boot_mode, up to three times.
bool start_boot_loader(PortHandle port);

// Boot select at its run level, so that the next reset starts the program.
void select_run_level(PortHandle port);

// Resets the device with boot select at its run level; the port stays open.
void reset_to_run(PortHandle port);

// Opens the port, starts the boot loader and reads its command list: 0, 5 or 6.
int open_link(PortHandle& port);
