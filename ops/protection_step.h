#pragma once

// The write path's one look at the part's write protection, before anything
// is erased: an erase or a write of a write-protected unit is acknowledged
// and does nothing (AN3155), so a unit that would be lost is named before
// the erase. What was read also tells the write's samples which units share
// a protection group (write_samples.h).

#include "chip/flash_layout.h"
#include "ops/write_protection.h"
#include "port/port.h"

// Reads the protection where the part's table says how (chip.part nullptr:
// nothing is read, its line was said) into protection. 0, or 4 after a
// line that names the write-protected units that the erase or the write
// would meet, and --write-unprotect: with -e those that hold a loaded byte;
// by default every one, since the mass erase meets them all (and on some
// parts does nothing while one is protected). A state that was not read is
// one line, and the samples of the write decide.
int check_write_protection(PortHandle port, const Chip& chip, PartProtection& protection);
