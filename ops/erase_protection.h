#pragma once

// The mass erase and readout protection steps, with their lines ("Erasing
// flash memory...", "Lock device...", the dots of a long wait and the
// outcome).

#include <cstdint>

#include "common/records.h"
#include "ops/long_wait.h"
#include "port/port.h"

// The erase command the boot loader lists first, ERASE or EXTENDED ERASE;
// 0, after a message that says so, when it lists neither.
std::uint8_t find_erase_command();

// READOUT PROTECT (lock) or READOUT UNPROTECT (unlock): 0 or 4. An unlock
// ends with 0 only once the device that erases and resets itself listens
// again, so that it takes commands without a reset of the caller's.
int set_protection(PortHandle port, ProtectionMode mode);

// Mass erase, falling back on lock then unlock when the boot loader refuses: 0 or 4.
int erase_flash(PortHandle port);
