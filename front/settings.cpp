#include "front/settings.h"

#include <cstring>

#include "common/result.h"
#include "front/settings_search.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "link/go.h"
#include "link/port.h"

Settings settings;

namespace {

constexpr const char* kSettingsFileName = "vantrel.ini";

// Tests against space compare the byte as a signed value, so that bytes 128
// to 255 count as lying below space.
bool at_most_space(char c)
{
    return static_cast<signed char>(c) <= 32;
}

bool below_space(char c)
{
    return static_cast<signed char>(c) < 32;
}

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

// Reads a number the way strtoul does with a 32-bit unsigned long (base 10, or
// 0 for the 0x / 0 prefixes); cursor ends after the last digit taken, or stays
// where it was when there were no digits.
std::uint32_t read_number(const char*& cursor, int base)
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
    if (overflow)
        return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? 0u - result : result;
}

// Why an option was refused, for the line after the one that names it;
// nullptr where naming the item says enough.
constexpr const char* kSpeedReason = "The speed after \":\" is a number of bit/s above 0.";

// A speed of 0 or none would leave the line as the last program set it up.
const char* read_speed(const char*& cursor)
{
    if (*cursor < '0' || *cursor > '9')
        return kSpeedReason;
    settings.baud = read_number(cursor, 10);
    return settings.baud == 0 ? kSpeedReason : nullptr;
}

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
        if (const char* reason = read_speed(speed))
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
        return read_speed(cursor);
    }
    return nullptr;
}

// "COM3", in any case, as Windows users name a port: the number is what counts.
void skip_com_prefix(const char*& cursor)
{
    if (lower_case(cursor[0]) == 'c' && lower_case(cursor[1]) == 'o' && lower_case(cursor[2]) == 'm' &&
        cursor[3] >= '0' && cursor[3] <= '9')
        cursor += 3;
}

// -g or -g<address>, in the number forms of -r; GO goes where a boot loader takes it.
const char* read_go_address(const char*& cursor)
{
    settings.go = true;
    settings.go_address = below_space(*cursor) ? kFlashBase : read_number(cursor, 0);
    // Text after the number makes a bad option that needs no reason.
    if (below_space(*cursor) && !go_address_allowed(settings.go_address))
        return "GO starts a program in flash (0x08000000-0x0fffffff) or RAM (0x20000000-0x3fffffff, "
               "or 0x10000000-0x1000ffff).";
    return nullptr;
}

// Applies one option item. Returns false when it is bad, with reason set to
// why, or to nullptr.
bool apply_option(const char* item, const char*& reason)
{
    reason = nullptr;
    const char letter = lower_case(item[1]);
    const char* cursor = item + 2;
    switch (letter) {
    case 'c':
        settings.polarity = read_number(cursor, 10);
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
        settings.port_path[0] = '\0';
        skip_com_prefix(cursor);
        settings.port = read_number(cursor, 10);
        if (*cursor == ':') {
            ++cursor;
            reason = read_speed(cursor);
            if (reason != nullptr)
                return false;
        }
        break;
    case 'r':
        settings.read_start = read_number(cursor, 0);
        if (*cursor != ':') {
            reason = "A read is given as -r<start>:<count>.";
            return false;
        }
        ++cursor;
        settings.read_count = read_number(cursor, 0);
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

// The line after "hex format error at line N.": what was wrong there.
void print_hex_fault(const HexFault& fault)
{
    const auto character = static_cast<unsigned char>(fault.character);
    switch (fault.kind) {
    case HexFaultKind::not_hex_digit:
        if (character >= 32 && character < 127)
            std::fprintf(stderr, "Column %d holds \"%c\", which is not an upper-case hex digit.\n",
                         fault.column, fault.character);
        else
            std::fprintf(stderr, "Column %d holds the byte 0x%02X, which is not an upper-case hex digit.\n",
                         fault.column, character);
        break;
    case HexFaultKind::ends_early:
        std::fprintf(stderr, "The record ends early, at column %d.\n", fault.column);
        break;
    case HexFaultKind::checksum:
        std::fprintf(stderr, "Checksum 0x%02X found, 0x%02X expected.\n", fault.found, fault.expected);
        break;
    case HexFaultKind::byte_count:
        if (fault.s_record)
            std::fprintf(stderr, "An S%u record has a byte count of at least 0x%02X, not 0x%02X.\n",
                         fault.record_type, fault.expected, fault.found);
        else
            std::fprintf(stderr, "Record type 0x%02X has a byte count of 0x%02X, not 0x%02X.\n",
                         fault.record_type, fault.expected, fault.found);
        break;
    case HexFaultKind::record_type:
        std::fprintf(stderr, "Record type 0x%02X is not one of 0x00 to 0x05.\n", fault.found);
        break;
    case HexFaultKind::record_start:
        std::fprintf(stderr, "A record starts with \":\" or \"S\", not \"%c\".\n", fault.character);
        break;
    }
}

// The settings file in the working directory, else the first one along the
// search path; nullptr when there is none.
FILE* open_settings_file(const char* name)
{
    FILE* file = open_regular_file(name);
    if (file != nullptr)
        return file;
    char path[kPathBufferSize];
    if (!search_settings_path(name, path, sizeof path))
        return nullptr;
    return open_regular_file(path);
}

// One hex file item: loads it into the memory image with its messages; 0 or 2.
int load_hex_item(const char* name)
{
    std::fprintf(stderr, "Loading \"%s\"...", name);
    FILE* file = std::fopen(name, kReadTextMode);
    if (file == nullptr) {
        std::fputs("Unable to open.\n", stderr);
        return kResultHexFile;
    }
    const long result = load_hex_file(file);
    std::fclose(file);
    if (result == 0) {
        std::fputs("OK.\n", stderr);
        return kResultOk;
    }
    if (result < 0) {
        std::fputs("file access failure.\n", stderr);
    } else {
        std::fprintf(stderr, "hex format error at line %ld.\n", result);
        print_hex_fault(hex_fault);
    }
    return kResultHexFile;
}

}   // namespace

std::size_t gather_items(FILE* settings_file, int argc, char** argv, char (&store)[kSettingsStoreSize],
                         const char* (&items)[kMaxItems + 1], const char*& surplus)
{
    std::size_t count = 0;
    std::size_t used = 0;
    surplus = nullptr;
    // Each line goes into what is left of the store; a line that does not fit
    // is cut, and the piece fills the store and ends the reading.
    while (settings_file != nullptr && kSettingsStoreSize - used >= 2) {
        char* line = store + used;
        if (std::fgets(line, static_cast<int>(kSettingsStoreSize - used), settings_file) == nullptr)
            break;
        if (at_most_space(line[0]))
            break;   // a blank line ends the items: notes may follow it
        std::size_t length = std::strlen(line);
        while (length > 0 && at_most_space(line[length - 1]))
            line[--length] = '\0';
        if (count == kMaxItems) {
            surplus = line;
            break;
        }
        items[count++] = line;
        used += length + 1;
    }
    for (int i = 1; i < argc && surplus == nullptr; ++i) {
        if (count == kMaxItems)
            surplus = argv[i];
        else
            items[count++] = argv[i];
    }
    items[count] = nullptr;
    return count;
}

int handle_option(const char* item)
{
    const char* reason;
    if (apply_option(item, reason))
        return kResultOk;
    std::fprintf(stderr, "Bad option \"%s\".\n", item);
    if (reason != nullptr)
        std::fprintf(stderr, "%s\n", reason);
    return kResultBadOption;
}

int process_items(int argc, char** argv)
{
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    FILE* settings_file = open_settings_file(kSettingsFileName);
    const char* surplus;
    const std::size_t count = gather_items(settings_file, argc, argv, store, items, surplus);
    if (settings_file != nullptr)
        std::fclose(settings_file);
    // Dropping it would write a partial image and call that a success.
    if (surplus != nullptr) {
        std::fprintf(stderr, "Too many items: \"%s\" is the tenth, and at most nine are taken.\n", surplus);
        return kResultBadOption;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int result = items[i][0] == '-' ? handle_option(items[i]) : load_hex_item(items[i]);
        if (result != kResultOk)
            return result;
    }
    return kResultOk;
}
