#include "tests/support/bytes.h"

#include <cstdio>

Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

std::string hex(const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (const std::uint8_t value : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", value);
        if (!text.empty())
            text += ' ';
        text += digits;
    }
    return text;
}

Bytes filled(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}

Bytes all_byte_values()
{
    Bytes bytes(256);
    for (unsigned i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}
