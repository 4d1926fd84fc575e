#pragma once

// Which items of a run combine with which: the operation that runs refuses
// some items beside it, and runs instead of others.

#include <cstdint>

// Kinds of item, one bit each.
using ItemSet = std::uint32_t;

// After an item was handled: records in from_settings_file whether the last
// item of its kind came from the settings file.
void note_item_source(const char* item, bool in_settings_file, ItemSet& from_settings_file);

// After every item was handled: 0, or 1 after the line that says which two
// items do not go together. An operation that runs instead of others says
// so in a line, and is refused where it came from the settings file and
// would silently replace what the command line asks.
int check_combinations(ItemSet from_settings_file);
