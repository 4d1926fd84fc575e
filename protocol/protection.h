#pragma once

// READOUT PROTECT (0x82) and READOUT UNPROTECT (0x92). Each is answered
// twice: once for the command, and again once the new protection state is in
// place, which for an unprotect means the flash is erased; the step in ops/
// waits for the second ACK. Prints nothing.

#include "common/records.h"
#include "port/port.h"

// Sends READOUT PROTECT (lock) or READOUT UNPROTECT (unlock): true when the
// command's ACK came.
bool request_protection(PortHandle port, ProtectionMode mode);
