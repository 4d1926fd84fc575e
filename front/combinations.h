#pragma once

// Which items of a run combine with which: the operation that runs refuses
// some items beside it, and runs instead of others.

#include <cstdint>

// Kinds of item, one bit each.
using ItemSet = std::uint32_t;

struct ItemSources {
    ItemSet given = 0;                // kinds of which the run has an item
    ItemSet from_settings_file = 0;   // kinds whose last item came from the settings file
};

// After an item was handled: notes its kind, and where it came from.
void note_item_source(const char* item, bool in_settings_file, ItemSources& sources);

// After every item was handled: 0, or 1 after the line that says which two
// items do not go together. An operation that runs instead of others says
// so in a line, and is refused where it came from the settings file and
// would silently replace what the command line asks.
int check_combinations(const ItemSources& sources);
