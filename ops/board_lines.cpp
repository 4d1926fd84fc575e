#include "ops/board_lines.h"

ControlLines lines_for(std::uint32_t wiring, BoardPins pins)
{
    // Asserted holds reset only with bit 1, and selects the boot loader only with bit 2.
    const bool reset_line = pins.reset_held == ((wiring & 1) != 0);
    const bool boot_line = pins.boot_loader == ((wiring & 2) != 0);
    if ((wiring & 4) != 0)
        return {.dtr = boot_line, .rts = reset_line};
    return {.dtr = reset_line, .rts = boot_line};
}

void board_set(PortHandle port, std::uint32_t wiring, BoardPins pins)
{
    port_set_lines(port, lines_for(wiring, pins));
}
