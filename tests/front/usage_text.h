#pragma once

// The usage text: a banner line of the tool's own wording, an empty line,
// eight fixed lines and the lines of later options.

#include <string>

#include "common/version.h"

inline constexpr const char* kUsageLines = "Write memory:          <hex file> [<hex file> ...]\n"
                                           "Read memory:           -r<start>:<count>\n"
                                           "Enable option write:   -o\n"
                                           "Port number and speed: -p<n>[:<bps>]\n"
                                           "Lock device:           -l\n"
                                           "Unlock device:         -u\n"
                                           "Signal polarity:       -c<flag> (see vantrel.ini)\n"
                                           "Wait on exit:          -w<mode> (see vantrel.ini)\n";

// The lines of later options, after the eight.
inline constexpr const char* kLaterUsageLines = "Verify after write:    -v\n"
                                                "Start the program:     -g[<address>]\n"
                                                "Show the device:       -i\n"
                                                "Erase only as needed:  -e\n"
                                                "Firmware files:        .hex .srec .elf .bin[@<address>]\n"
                                                "Network port:          -prfc2217://<host>:<port>[:<bps>]\n"
                                                "Write unprotect:       --write-unprotect\n"
                                                "Write protect:         --write-protect=<codes>\n"
                                                "Option fields by name: --option=<name>=<value>[,...]\n"
                                                "Find the wiring (-c):  --probe\n"
                                                "Log each run:          --log=<file>\n"
                                                "Several ports at once: --ports=<port>[,<port>...]\n"
                                                "Serial number:         --serial=<address>,<counter file>\n"
                                                "Wait for each board:   --repeat\n";

// The usage text as the tests expect it, with its banner line marked.
inline const std::string kUsage = std::string("<banner>\n\n") + kUsageLines + kLaterUsageLines;

// Replaces the banner line before the usage lines by "<banner>" when it
// names the tool and its version, so that messages compare exactly.
inline std::string mark_banner(const std::string& text)
{
    const std::size_t usage = text.find(std::string("\n\n") + kUsageLines);
    if (usage == std::string::npos || usage == 0)
        return text;
    const std::size_t previous_end = text.rfind('\n', usage - 1);
    const std::size_t start = previous_end == std::string::npos ? 0 : previous_end + 1;
    const std::string banner = text.substr(start, usage - start);
    if (banner.find("vantrel") == std::string::npos || banner.find(VANTREL_VERSION) == std::string::npos)
        return text;
    return text.substr(0, start) + "<banner>" + text.substr(usage);
}
