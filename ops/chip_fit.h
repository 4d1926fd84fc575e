#pragma once

// Before a write erases anything: which part answers, and whether the image
// fits it. Prints the line that says why not; sends only what GET ID
// (chip_id.cpp) sends.

#include "chip/flash_layout.h"
#include "common/records.h"
#include "port/port.h"

// Whether the write needs to know the part: always with -e, and for a
// program that reaches above the first 1 MiB, which only the larger parts hold.
bool write_needs_chip(WritePlan plan);

// Identifies the chip, unless known gives the one that -i found already,
// and checks the image against it: 0; 2 when the program lies beyond the
// part's flash, or (with -e) option bytes beyond the part's own; 4 when a
// write that needs the part (write_needs_chip) cannot tell it, or (with -e)
// its pages cannot be numbered. Any other write goes on after a line that
// says the part is not known, chip.part nullptr. Nothing is erased or
// written.
int check_chip(PortHandle port, WritePlan plan, const Chip* known, Chip& chip);
