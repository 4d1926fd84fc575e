#pragma once

// vantrel.ini: its item lines, up to the first blank line, into the store.

#include <cstddef>
#include <cstdio>

#include "front/items.h"

constexpr const char* kSettingsFileName = "vantrel.ini";

// The settings file in the working directory, else the first one along the
// search path; nullptr when there is none.
FILE* open_settings_file();

// Reads the item lines of settings_file into store and points items at
// them; returns their count. surplus says what could not be taken; its
// line_number is that of the line read last.
std::size_t read_settings_items(FILE* settings_file, char (&store)[kSettingsStoreSize],
                                const char* (&items)[kMaxItems + 1], Surplus& surplus);
