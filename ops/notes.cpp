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
    const EchoCollision collision = take_echo_collision();
    if (!collision.happened)
        return;
    if (collision.came_back)
        std::fprintf(stderr,
                     "The echo of 0x%02X came back as 0x%02X: something else sends on the half-duplex "
                     "line at the same time.\n",
                     collision.sent, collision.came);
    else
        std::fprintf(stderr, "The echo of 0x%02X did not come back: the half-duplex line is disturbed.\n",
                     collision.sent);
}

void note_echo()
{
    if (take_echo_found())
        std::fputs("The adapter echoes what it sends (a half-duplex or one-wire link): the echo is read and "
                   "checked.\n",
                   stderr);
}

void print_protection_hint()
{
    std::fputs("Readout protection is probably set: -u clears it and erases the flash.\n", stderr);
}
