#pragma once

// The last line a run wrote to standard error, for its log line's
// "message": fed with every byte that goes there (keep_last_error_line,
// line/line_system.h). Blank lines do not count; a line is kept up to its
// first kErrorLineSize - 1 bytes.

#include <cstddef>

constexpr std::size_t kErrorLineSize = 512;

void note_error_bytes(const char* data, std::size_t size);
// The last line that ended; "" when none did.
const char* last_error_line();
