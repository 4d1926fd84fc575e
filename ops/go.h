#pragma once

// Leaving the boot loader after a run: with -g, GO (protocol/go.h) in place
// of the reset to run, so that a board without a reset line starts its
// program too, after a check of the vector that the write has just put
// there. Prints the step, its outcome and the warnings.

#include <cstdint>

#include "chip/flash_layout.h"
#include "common/records.h"
#include "port/port.h"

// Boot select at its run level, then GO to address; with device_reset, after
// synchronising again with a boot loader that has reset itself. Prints
// the step and its outcome: 0, or 4 when GO is not listed, is refused or the
// boot loader does not come back. A refused GO is put down to readout
// protection, unless shown_unprotected says what the boot loader has just
// done that it would not under it ("taken the program").
int start_program(PortHandle port, std::uint32_t address, bool device_reset, const char* shown_unprotected);

// Ends an operation that reached the boot loader: after an option write,
// first the wait for the device's own reset; after success with -g, GO
// (after a check of the vector when the program was just written);
// otherwise, and when GO fails, the reset to run. memory_read: the run has
// just read memory, so a refused GO is not put down to readout protection.
// erased_on: with -e, the chip whose units the write erased, so that a
// vector there that was not written again is warned of. Returns the result.
int leave_boot_loader(PortHandle port, int result, WritePlan written, bool memory_read = false,
                      const Chip* erased_on = nullptr);
