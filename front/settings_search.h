#pragma once

#include <cstddef>

// Looks for name along the platform's standard search path (the directory of
// the executable, then PATH). On success writes the full path, which fits in
// size characters with its terminator, and returns true.
bool search_settings_path(const char* name, char* out, std::size_t size);
