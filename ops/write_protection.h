#pragma once

// Write protection: the connected part's protection bits, read with READ
// MEMORY where chip/write_protection.h knows them; the check before -e's
// erase; -i's line; the hint after a failed verify; and WRITE UNPROTECT and
// WRITE PROTECT as a run's operation, with their lines.

#include "chip/erase_plan.h"
#include "chip/flash_layout.h"
#include "port/port.h"

// -i's line where the table knows the part's bits: "Write protection:
// none.", "Write protection: sectors 0-1." or why it could not be told.
void print_write_protection(PortHandle port, const Chip& chip);

// Before -e erases: 0, or 4 after a line that names the write-protected
// units among those it would erase. Bits that cannot be read leave the
// check to the read-back after the erase.
int check_units_unprotected(PortHandle port, const Chip& chip);

// After a failed verify: a line that names the write-protected units,
// where the part is known already (-e, -i) and its bits can be read.
void hint_write_protection(PortHandle port, const Chip& chip);

// --write-unprotect or --write-protect on an open link, up to the device
// back in its boot loader: 0 or 4.
int change_write_protection(PortHandle port);
