#pragma once

// The operations a run can be, each composed from the steps of ops/: start
// the link (and, with -i, show what is connected), do the work, and leave the
// boot loader. Each returns the run's result, which the front end passes up
// untouched. Nothing in ops/ includes this file: it stands on top of the room.

#include "common/records.h"

// The write: erase and program (read back with settings.verify), then the
// option block, as planned: 0, 2, 3, 4, 5 or 6.
int run_write_operation(WritePlan plan);

// The read: settings.read_count bytes from settings.read_start, printed as
// Intel HEX on standard output: 0, 3, 5 or 6.
int run_read_operation();

// Lock or unlock for settings.protection_mode: 0, 4, 5 or 6.
int run_protection_operation();

// -i alone: 0 (an unknown product ID included), 4 when GET ID failed, 5 or 6;
// the device is reset to run once the link has started.
int run_identify_operation();

// -g alone: start the boot loader, then the program: 0, 4, 5 or 6.
int run_go_operation();

// --write-unprotect or --write-protect: 0, 4, 5 or 6; the device is reset
// to run once the link has started.
int run_write_protection_operation();

// --option=NAME=VALUE[,...]: 0, 3, 4, 5 or 6; the device is reset to run
// once the link has started (after its own reset, where the option bytes
// were written).
int run_option_operation();
