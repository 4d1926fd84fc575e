#pragma once

// The long options --write-unprotect and --write-protect=<codes>: items of
// their own, parsed among the others, each an operation of its own.

// Applies one item that starts with "--". False when it is bad, with reason
// set to why, or to nullptr where naming the item says enough.
bool apply_long_option(const char* item, const char*& reason);
