#pragma once

// After a command that makes the device reset itself to load a new
// protection state (READOUT UNPROTECT, WRITE PROTECT, WRITE UNPROTECT): its
// boot loader is waited for without a reset of ours, and reset once where it
// did not come back by itself (AN3155: only some boot loaders reset the
// device), unless AN2606 says a reset strands the part while its flash is
// empty. Prints nothing but the wait's dots; the step completes its line.

#include <cstdint>

#include "ops/long_wait.h"
#include "port/port.h"

struct DeviceReturn {
    SliceEnd waited = SliceEnd::silent;   // how the wait without a reset ended
    bool reset_avoided = false;           // a reset was due but would strand the part: none was sent
    bool back = false;                    // the boot loader listens, its new state loaded
};

// await_device_back; then, after a NACK (a boot loader that did not reset
// itself, so the new state is not loaded) or silence, the tries of a start
// (start_boot_loader), where resets_strand_empty_flash allows one.
DeviceReturn bring_device_back(PortHandle port, std::uint32_t quiet_ms, std::uint32_t seconds, bool dots);

// The line after a return that needed a reset the part does not survive
// while its flash is empty: it asks for a power cycle.
void print_power_cycle_needed();
