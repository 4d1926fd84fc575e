#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/records.h"

constexpr std::size_t kMaxItems = 9;
constexpr std::size_t kSettingsStoreSize = 256;

// Gathers at most nine items: the kept lines of the settings file (held in
// store) followed by the arguments after the program name. Returns the count;
// surplus is the tenth item, or nullptr when there is none.
std::size_t gather_items(FILE* settings_file, int argc, char** argv, char (&store)[kSettingsStoreSize],
                         const char* (&items)[kMaxItems + 1], const char*& surplus);

// One option item ("-x..."): 0 when accepted, 1 when bad, after a line that
// names it and, where naming it is not enough, one that says why.
int handle_option(const char* item);

// The settings file, then the command line: 0, 1 (bad option or more than
// nine items, refused before any is handled) or 2 (hex file failed).
int process_items(int argc, char** argv);
