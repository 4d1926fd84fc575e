#pragma once

// Parts whose boot loader, entered through the empty-flash check, clears
// the check's flag as it starts: a reset other than a power-on or an option
// byte change then boots into the empty flash, and the part stays there
// until power is cycled. AN2606 says to avoid resets while the flash is not
// programmed. Pure: sends and prints nothing.

#include <cstdint>

// The G07x/08x (0x460), the G0B0 and G0B1/C1 (0x467) and the C051 (0x44C).
bool avoids_resets_while_empty(std::uint16_t product_id);
