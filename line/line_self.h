#pragma once

// The two things POSIX systems do each their own way (line_self_linux.cpp,
// line_self_macos.cpp): the path of the running executable, and a stream
// that passes every write on to a descriptor and hands each byte to a
// watcher as well.

#include <cstddef>
#include <cstdio>

bool own_executable(char* out, std::size_t size);

using ByteWatcher = void (*)(const char* data, std::size_t size);
// Unbuffered; nullptr when the system refuses.
FILE* open_watched_stream(int fd, ByteWatcher watcher);
