/*
 * Gathers bytes into current and copies it to last at each newline, so a line may arrive over
 * several calls and an unfinished one is not reported.
 */
#include "line/error_line.h"

#include <cstring>

namespace {

char current[kErrorLineSize];
std::size_t current_size = 0;
char last[kErrorLineSize];

}   // namespace

void note_error_bytes(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = data[i];
        if (byte == '\n') {
            // Since '\r' is never stored, "\r\n" alone counts as blank too.
            if (current_size != 0) {
                std::memcpy(last, current, current_size);
                last[current_size] = '\0';
            }
            current_size = 0;
        } else if (byte != '\r' && current_size < kErrorLineSize - 1) {
            current[current_size++] = byte;
        }
    }
}

const char* last_error_line()
{
    return last;
}
