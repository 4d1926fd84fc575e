#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/records.h"

constexpr std::size_t kMaxItems = 9;
constexpr std::size_t kSettingsStoreSize = 256;
constexpr const char* kSettingsFileName = "vantrel.ini";

// Reads a number the way strtoul does with a 32-bit unsigned long (base 10, or
// 0 for the 0x / 0 prefixes); cursor ends after the last digit taken, or stays
// where it was when there were no digits.
std::uint32_t read_number(const char*& cursor, int base);

FILE* open_settings_file(const char* name);

// Gathers at most nine items: the kept lines of the settings file (held in
// store) followed by the arguments after the program name. Returns the count;
// surplus is the tenth item, or nullptr when there is none.
std::size_t gather_items(FILE* settings_file, int argc, char** argv,
                         char (&store)[kSettingsStoreSize], const char* (&items)[kMaxItems + 1],
                         const char*& surplus);

// One option item ("-x..."): 0 when accepted, 1 when bad, after a line that
// names it and, where naming it is not enough, one that says why.
int handle_option(const char* item);

// One hex file item: loads it into the memory image with its messages; 0 or 2.
int load_hex_item(const char* name);

// The settings file, then the command line: 0, 1 (bad option or more than
// nine items, refused before any is handled) or 2 (hex file failed).
int process_items(int argc, char** argv);
