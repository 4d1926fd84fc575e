#include "front/numbers.h"

#include <cstdint>

namespace {

bool is_c_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

constexpr const char* kSpeedReason = "The speed after \":\" is a number of bit/s above 0.";

}   // namespace

bool at_most_space(char c)
{
    return static_cast<signed char>(c) <= 32;
}

bool below_space(char c)
{
    return static_cast<signed char>(c) < 32;
}

char lower_case(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool all_decimal(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

std::uint32_t read_number(const char*& cursor, int base, bool& fits)
{
    const char* p = cursor;
    while (is_c_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (base == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = p[0] == '0' ? 8 : 10;
        }
    }
    const char* digits = p;
    std::uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = digit_value(*p)) < base; ++p) {
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (p == digits)
        return 0;
    cursor = p;
    if (overflow) {
        fits = false;
        return 0xFFFFFFFFu;
    }
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? 0u - result : result;
}

std::uint32_t read_number(const char*& cursor, int base)
{
    bool fits = true;
    return read_number(cursor, base, fits);
}

const char* read_decimal_fitting(const char*& cursor, std::uint32_t& value, const char* too_large)
{
    bool fits = true;
    value = read_number(cursor, 10, fits);
    return fits ? nullptr : too_large;
}

// A speed of 0 or none would leave the line as the last program set it up,
// and one too large for 32 bits is no speed the adapter can be asked for.
const char* read_speed(const char*& cursor, std::uint32_t& baud)
{
    if (*cursor < '0' || *cursor > '9')
        return kSpeedReason;
    if (const char* reason = read_decimal_fitting(
            cursor, baud, "The speed after \":\" does not fit 32 bits: at most 4294967295 bit/s."))
        return reason;
    return baud == 0 ? kSpeedReason : nullptr;
}
