#pragma once

#include "common/records.h"
#include "link/port.h"

// READOUT PROTECT (lock) or READOUT UNPROTECT (unlock): 0 or 4.
int set_protection(PortHandle port, ProtectionMode mode);

// Mass erase, falling back on lock then unlock when the boot loader refuses: 0 or 4.
int erase_flash(PortHandle port);

// The lock/unlock operation for settings.protection_mode: 0, 4, 5 or 6.
int run_protection_operation();
