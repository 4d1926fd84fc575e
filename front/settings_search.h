#pragma once

#include <cstddef>
#include <cstdio>

// Looks for name along the platform's standard search path (the directory of
// the executable, then PATH). On success writes the full path, which fits in
// size characters with its terminator, and returns true.
bool search_settings_path(const char* name, char* out, std::size_t size);

// Opens path as a text stream when it names a regular file, without ever
// waiting on it; nullptr otherwise. A FIFO or a device named like the
// settings file must neither hang the run nor feed it items.
FILE* open_regular_file(const char* path);

// Whether path names a regular file, found out without opening it: after
// open_regular_file failed, one that exists but may not be read.
bool names_regular_file(const char* path);

// Whether path names a character device (/dev/zero, a terminal, NUL or a
// COM port), found out without reading from it or opening it as a stream.
bool names_character_device(const char* path);

// Settings files are read as text; "rt" is the Windows C runtime's spelling
// of that, and POSIX streams have no other mode.
#ifdef _WIN32
constexpr const char* kReadTextMode = "rt";
#else
constexpr const char* kReadTextMode = "r";
#endif
