#include "front/options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "common/result.h"
#include "front/long_options.h"
#include "front/numbers.h"
#include "line/production_line.h"
#include "port/port.h"
#include "protocol/go.h"

Settings settings;

namespace {

// Why an option was refused, for the line after the one that names it, is
// returned as text; nullptr where naming the item says enough.

// The port's name, from start up to end, as the port layer opens it.
const char* store_port_path(const char* start, const char* end)
{
    const std::size_t length = static_cast<std::size_t>(end - start);
    if (length >= sizeof settings.port_path)
        return "A port path has at most 255 characters.";
    std::memcpy(settings.port_path, start, length);
    settings.port_path[length] = '\0';
    return nullptr;
}

// "-p/dev/ttyUSB0" or "-p/dev/ttyUSB0:57600": the speed follows the last ":"
// when what follows it is a decimal number; otherwise all of it is the path.
const char* read_port_path(const char*& cursor)
{
    const char* end = cursor + std::strlen(cursor);
    const char* path_end = end;
    const char* colon = std::strrchr(cursor, ':');
    if (colon != nullptr && all_decimal(colon + 1)) {
        const char* speed = colon + 1;
        if (const char* reason = read_speed(speed, settings.baud))
            return reason;
        path_end = colon;
    }
    if (const char* reason = store_port_path(cursor, path_end))
        return reason;
    cursor = end;
    return nullptr;
}

constexpr char kNetworkScheme[] = "rfc2217://";
constexpr const char* kNetworkReason =
    "A network port is given as -prfc2217://<host>:<port>[:<bps>], its port from 1 to 65535.";

// The scheme of a network port, in any case.
bool names_network_port(const char* text)
{
    for (std::size_t i = 0; i + 1 < sizeof kNetworkScheme; ++i)
        if (lower_case(text[i]) != kNetworkScheme[i])
            return false;
    return true;
}

// "-prfc2217://fixture3:4001:115200": the host (a name, an IPv4 address or
// an IPv6 one in brackets), the TCP port, which is required, and the speed
// after one more ":". The speed rule of a device path does not apply: the
// port name is kept up to the end of the TCP port.
const char* read_network_port(const char*& cursor)
{
    const char* at = cursor + sizeof kNetworkScheme - 1;
    if (*at == '[') {
        const char* close = std::strchr(at, ']');
        if (close == nullptr || close == at + 1)
            return kNetworkReason;
        at = close + 1;
    } else {
        const char* host = at;
        while (*at != ':' && *at != '\0' && *at != '/' && *at != '[' && *at != ']')
            ++at;
        if (at == host)
            return kNetworkReason;
    }
    if (*at != ':' || at[1] < '0' || at[1] > '9')
        return kNetworkReason;
    ++at;
    std::uint32_t tcp_port = 0;
    while (*at >= '0' && *at <= '9' && tcp_port <= 65535)
        tcp_port = tcp_port * 10 + static_cast<std::uint32_t>(*at++ - '0');
    if (tcp_port == 0 || tcp_port > 65535)
        return kNetworkReason;
    if (const char* reason = store_port_path(cursor, at))
        return reason;
    cursor = at;
    if (*cursor == ':') {
        ++cursor;
        return read_speed(cursor, settings.baud);
    }
    return nullptr;
}

constexpr const char* kPortNumberReason =
    "A port is given by its number, from 1 to 4294967295, as in -p3 or -pCOM3.";

// "COM3", in any case, as Windows users name a port: the number is what counts.
void skip_com_prefix(const char*& cursor)
{
    if (lower_case(cursor[0]) == 'c' && lower_case(cursor[1]) == 'o' && lower_case(cursor[2]) == 'm' &&
        cursor[3] >= '0' && cursor[3] <= '9')
        cursor += 3;
}

// "-p3", "-pCOM3:57600": the port by its number, and a speed after ":".
const char* read_port_number(const char*& cursor)
{
    settings.port_path[0] = '\0';
    skip_com_prefix(cursor);
    const char* number = cursor;
    if (const char* reason = read_decimal_fitting(
            cursor, settings.port, "The port number does not fit 32 bits: at most 4294967295."))
        return reason;
    // No number, 0 or a sign would name a port below the first one, or one
    // wrapped round to a high number.
    const char* digit = number + std::strspn(number, " \t\n\v\f\r");
    if (cursor == number || *digit < '0' || *digit > '9' || settings.port == 0)
        return kPortNumberReason;
    if (*cursor != ':')
        return nullptr;
    ++cursor;
    return read_speed(cursor, settings.baud);
}

// -g or -g<address>, in the number forms of -r; GO goes where a boot loader takes it.
const char* read_go_address(const char*& cursor)
{
    settings.go = true;
    settings.go_address = below_space(*cursor) ? kFlashBase : read_number(cursor, 0);
    // Text after the number makes a bad option that needs no reason.
    if (!below_space(*cursor))
        return nullptr;
    if (!go_address_allowed(settings.go_address))
        return "GO starts a program in flash (0x08000000-0x0fffffff) or RAM (0x20000000-0x3fffffff, "
               "or 0x10000000-0x1000ffff).";
    // The boot loader takes the stack pointer and the reset address from
    // the two words there: a vector table, which starts on a word.
    if (settings.go_address % 4 != 0)
        return "GO takes the address of a program's vector table, a multiple of 4.";
    return nullptr;
}

// "-r<start>:<count>": a range that runs past 0xFFFFFFFF would wrap round
// to address 0 and read something else than was asked.
// An empty start or count is refused rather than read as 0: a script whose
// variable is unset would otherwise turn a read into a write.
const char* read_read_range(const char*& cursor)
{
    constexpr const char* kReadForm = "A read is given as -r<start>:<count>.";
    bool fits = true;
    const char* start = cursor;
    settings.read_start = read_number(cursor, 0, fits);
    if (cursor == start || *cursor != ':')
        return kReadForm;
    const char* count = ++cursor;
    settings.read_count = read_number(cursor, 0, fits);
    if (cursor == count)
        return kReadForm;
    if (!below_space(*cursor))
        return nullptr;
    if (!fits || (settings.read_count != 0 && settings.read_count - 1 > 0xFFFFFFFFu - settings.read_start))
        return "The read runs past 0xffffffff, the end of the address space.";
    return nullptr;
}

// A line end inside an argument, as a script with Windows line ends or a
// pasted pair of lines gives it, with more after it: what follows would be
// dropped in silence after a value that ends at the line end.
bool holds_inner_line_end(const char* item)
{
    const char* end = std::strpbrk(item, "\r\n");
    return end != nullptr && end[std::strspn(end, "\r\n")] != '\0';
}

// Applies one option item. Returns false when it is bad, with reason set to
// why, or to nullptr.
bool apply_option(const char* item, const char*& reason)
{
    reason = nullptr;
    if (holds_inner_line_end(item)) {
        reason = "It holds a line end with more text after it: give each option as an argument of its own.";
        return false;
    }
    const char letter = lower_case(item[1]);
    const char* cursor = item + 2;
    switch (letter) {
    case 'c':
        settings.polarity = read_number(cursor, 10);
        if (settings.polarity >= kWiringCount) {
            reason = "-c takes 0 to 7 (README, \"Which -c\"); --probe finds the one that fits.";
            return false;
        }
        break;
    case 'e':
        settings.erase_as_needed = true;
        break;
    case 'g':
        reason = read_go_address(cursor);
        if (reason != nullptr)
            return false;
        break;
    case 'i':
        settings.show_device = true;
        break;
    case 'l':
        settings.protection_mode = ProtectionMode::lock;
        break;
    case 'o':
        settings.option_write = true;
        break;
    case 'p':
        settings.port_given = true;
        note_port_as_given(cursor);
        if (names_network_port(cursor)) {
            reason = read_network_port(cursor);
            if (reason != nullptr)
                return false;
            break;
        }
        if (*cursor == '/' && port_takes_device_paths()) {
            reason = read_port_path(cursor);
            if (reason != nullptr)
                return false;
            break;
        }
        reason = read_port_number(cursor);
        if (reason != nullptr)
            return false;
        break;
    case 'r':
        reason = read_read_range(cursor);
        if (reason != nullptr)
            return false;
        break;
    case 'u':
        settings.protection_mode = ProtectionMode::unlock;
        break;
    case 'v':
        settings.verify = true;
        break;
    case 'w':
        settings.wait_mode = read_number(cursor, 10);
        break;
    default:
        return false;
    }
    if (settings.go && settings.protection_mode != ProtectionMode::none) {
        reason = "-g does not go with -l or -u, which reset the device themselves.";
        return false;
    }
    return below_space(*cursor);
}

}   // namespace

int handle_option(const char* item)
{
    const char* reason;
    if (item[1] == '-' ? apply_long_option(item, reason) : apply_option(item, reason))
        return kResultOk;
    // A CR printed as it is would send the cursor back over the line.
    std::fputs("Bad option \"", stderr);
    for (const char* c = item; *c != '\0'; ++c) {
        if (*c == '\r')
            std::fputs("\\r", stderr);
        else if (*c == '\n')
            std::fputs("\\n", stderr);
        else
            std::fputc(*c, stderr);
    }
    std::fputs("\".\n", stderr);
    if (reason != nullptr)
        std::fprintf(stderr, "%s\n", reason);
    return kResultBadOption;
}
