#pragma once

// The firmware files named as items: each opened once, its kind found
// (by its name, or by its first bytes), loaded into the memory image.

// One file item, after its step line "Loading "app.hex"...": 0 or 2.
int load_file_item(const char* item);
