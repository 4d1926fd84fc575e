#include "ops/notes.h"

#include <cstdio>

#include "protocol/exchange.h"

void note_stray_bytes()
{
    const StrayBytes strays = take_stray_bytes();
    if (strays.count == 1)
        std::fprintf(stderr, "Ignored 1 stray byte on the line (0x%02X).\n", strays.first);
    else if (strays.count > 1)
        std::fprintf(stderr, "Ignored %u stray bytes on the line (the first 0x%02X).\n",
                     static_cast<unsigned>(strays.count), strays.first);
}

void print_protection_hint()
{
    std::fputs("Readout protection is probably set: -u clears it and erases the flash.\n", stderr);
}
