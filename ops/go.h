#pragma once

// GO (0x21): the boot loader starts the device's program at an address,
// through the vector there (stack pointer at the address, reset handler at
// the address + 4), without a reset. With -g it ends an operation in place
// of the reset to run, so that a board without a reset line starts its
// program too; -g alone is an operation of its own.

#include <cstdint>

#include "common/records.h"
#include "link/port.h"

// Where a boot loader takes GO: flash, RAM, or the core-coupled RAM of the
// F3 and F4.
bool go_address_allowed(std::uint32_t address);

// Boot select at its run level, then GO to address; with device_reset, after
// synchronising again with a boot loader that has just reset itself. Prints
// the step and its outcome: 0, or 4 when GO is not listed, is refused or the
// boot loader does not come back.
int start_program(PortHandle port, std::uint32_t address, bool device_reset);

// Ends an operation that reached the boot loader: after success with -g,
// GO (after a check of the vector when the program was just written);
// otherwise, and when GO fails, the reset to run. Returns the result.
int leave_boot_loader(PortHandle port, int result, WritePlan written);

// -g alone: start the boot loader, then the program: 0, 4, 5 or 6.
int run_go_operation();
