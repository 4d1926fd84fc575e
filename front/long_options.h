#pragma once

// The long options --write-unprotect and --write-protect=<codes>: items of
// their own, parsed among the others, each an operation of its own.

// Applies one item that starts with "--". False when it is bad, with reason
// set to why, or to nullptr where naming the item says enough.
bool apply_long_option(const char* item, const char*& reason);

// After every item: a write protection command runs alone, so files, -r,
// -l, -u, -o or -g beside it are refused with a line; 0 or 1.
int check_write_protection_alone(bool has_files);
