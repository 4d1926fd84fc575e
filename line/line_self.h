#pragma once

// The things POSIX systems do each their own way (line_self_linux.cpp,
// line_self_macos.cpp): the path of the running executable, a stream that
// passes every write on to a descriptor and hands each byte to a watcher as
// well, and a child that ends with its parent.

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

bool own_executable(char* out, std::size_t size);

using ByteWatcher = void (*)(const char* data, std::size_t size);
// Unbuffered; nullptr when the system refuses.
FILE* open_watched_stream(int fd, ByteWatcher watcher);

// Called in a new child, between fork and exec: once parent has ended, by
// whatever means (a SIGKILL included), the child is killed, so that no run
// goes on with no one reading its output or stopping it. A child whose
// parent has already gone ends here.
void end_with_parent(pid_t parent);
