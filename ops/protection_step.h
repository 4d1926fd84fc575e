#pragma once

// The write path's one look at the part's write protection, before anything
// is erased: an erase or a write of a write-protected unit is acknowledged
// and does nothing (AN3155), so a unit that would be lost is named before
// the erase.

#include "chip/flash_layout.h"
#include "port/port.h"

// 0, or 4 after a line that names the write-protected units that the erase
// would meet, and --write-unprotect. Bits that cannot be read leave it to
// the samples of the write (write_samples.h).
int check_write_protection(PortHandle port, const Chip& chip);
