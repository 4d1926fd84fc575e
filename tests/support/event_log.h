#pragma once

// The event log vantrel-sim writes with --events: one JSON object a line,
// its time first and its name next.

#include <filesystem>
#include <string>
#include <vector>

// One entry per event: its fields after the time, values without quotes,
// joined by spaces ("write 0x08000000 256"); the name is the first word.
std::vector<std::string> read_events(const std::filesystem::path& log);
