#pragma once

// The option fields by name (chip/option_fields.h): -i's "Option fields:"
// line, and --option=NAME=VALUE[,...] as a run's operation, which reads the
// option area, changes only the named bits, writes the area back as -o
// writes option bytes, waits for the device's own reset and reads the area
// again to compare every field.

#include "chip/flash_layout.h"
#include "port/port.h"

// -i's line where the table knows the part's fields, and a line when they
// make the BOOT0 pin ignored. One READ MEMORY.
void print_option_fields(PortHandle port, const Chip& chip);

// --option on an open link, up to the device back in its boot loader: 0;
// 3 when the write fails or the read-back differs; 4 after a refusal, with
// nothing written.
int change_option_fields(PortHandle port);
