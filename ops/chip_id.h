#pragma once

// Which part answers: the product ID from GET ID, looked up in the parts
// table, and the flash-size register (and the dual-bank option, where the
// layout depends on it) read with READ MEMORY where the part has one.

#include <cstdint>

#include "chip/flash_layout.h"
#include "port/port.h"

// The product ID of the last GET ID that answered in this run; 0 until then
// (no STM32 has 0).
extern std::uint16_t identified_product_id;

// Prints nothing; returns 0, or 4 when GET ID is not offered or refused (the
// caller says so). A size register that cannot be read, or holds no size the
// part can have, leaves the table's size (the largest the ID covers); the
// dual-bank option is read where it counts at the size found.
int identify_chip(PortHandle port, Chip& chip);

// GET ID alone, where the boot loader lists it, for a step that goes by the
// part and would not identify it otherwise (the wait after READOUT
// UNPROTECT): sets identified_product_id when it answers. Prints nothing.
void learn_product_id(PortHandle port);
