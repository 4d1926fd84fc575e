#include "sim/numbers.h"

#include <cerrno>
#include <cstdlib>

bool parse_number(const char* text, std::uint32_t max, std::uint32_t& out)
{
    if (*text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > max) {
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}
