#include "front/settings.h"

#include <cstring>

#include "front/result.h"
#include "front/settings_search.h"
#include "image/hex_reader.h"
#include "link/port.h"

Settings settings;

namespace {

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

bool all_decimal(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// "-p/dev/ttyUSB0" or "-p/dev/ttyUSB0:57600": the speed follows the last ":"
// when what follows it is a decimal number; otherwise all of it is the path.
bool read_port_path(const char*& cursor)
{
    const char* end = cursor + std::strlen(cursor);
    const char* path_end = end;
    const char* colon = std::strrchr(cursor, ':');
    if (colon != nullptr && all_decimal(colon + 1)) {
        const char* speed = colon + 1;
        settings.baud = read_number(speed, 10);
        path_end = colon;
    }
    const std::size_t length = static_cast<std::size_t>(path_end - cursor);
    if (length >= sizeof settings.port_path)
        return false;
    std::memcpy(settings.port_path, cursor, length);
    settings.port_path[length] = '\0';
    cursor = end;
    return true;
}

}  // namespace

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

FILE* open_settings_file(const char* name)
{
    FILE* file = std::fopen(name, kReadTextMode);
    if (file != nullptr)
        return file;
    char path[kPathBufferSize];
    if (!search_settings_path(name, path, sizeof path))
        return nullptr;
    return std::fopen(path, kReadTextMode);
}

std::size_t gather_items(FILE* settings_file, int argc, char** argv,
                         char (&store)[kSettingsStoreSize], const char* (&items)[kMaxItems + 1])
{
    std::size_t count = 0;
    std::size_t used = 0;
    // Each line goes into what is left of the store; a line that does not fit
    // is cut, and the piece fills the store and ends the reading.
    while (settings_file != nullptr && count < kMaxItems && kSettingsStoreSize - used >= 2) {
        char* line = store + used;
        if (std::fgets(line, static_cast<int>(kSettingsStoreSize - used), settings_file) == nullptr)
            break;
        if (at_most_space(line[0]))
            break;   // a blank line ends the items: notes may follow it
        std::size_t length = std::strlen(line);
        while (length > 0 && at_most_space(line[length - 1]))
            line[--length] = '\0';
        items[count++] = line;
        used += length + 1;
    }
    for (int i = 1; i < argc && count < kMaxItems; ++i)
        items[count++] = argv[i];
    items[count] = nullptr;
    return count;
}

int handle_option(const char* item)
{
    char letter = item[1];
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    const char* cursor = item + 2;
    switch (letter) {
    case 'c':
        settings.polarity = read_number(cursor, 10);
        break;
    case 'l':
        settings.protection_mode = ProtectionMode::lock;
        break;
    case 'o':
        settings.option_write = true;
        break;
    case 'p':
        settings.port_given = true;
        if (*cursor == '/' && port_takes_device_paths()) {
            if (!read_port_path(cursor))
                return kResultBadOption;
            break;
        }
        settings.port_path[0] = '\0';
        settings.port = read_number(cursor, 10);
        if (*cursor == ':') {
            ++cursor;
            settings.baud = read_number(cursor, 10);
        }
        break;
    case 'r':
        settings.read_start = read_number(cursor, 0);
        if (*cursor != ':')
            return kResultBadOption;
        ++cursor;
        settings.read_count = read_number(cursor, 0);
        break;
    case 'u':
        settings.protection_mode = ProtectionMode::unlock;
        break;
    case 'w':
        settings.wait_mode = read_number(cursor, 10);
        break;
    default:
        return kResultBadOption;
    }
    return below_space(*cursor) ? kResultOk : kResultBadOption;
}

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
    if (result < 0)
        std::fputs("file access failure.\n", stderr);
    else
        std::fprintf(stderr, "hex format error at line %ld.\n", result);
    return kResultHexFile;
}

int process_items(int argc, char** argv)
{
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    FILE* settings_file = open_settings_file(kSettingsFileName);
    const std::size_t count = gather_items(settings_file, argc, argv, store, items);
    if (settings_file != nullptr)
        std::fclose(settings_file);
    for (std::size_t i = 0; i < count; ++i) {
        const int result = items[i][0] == '-' ? handle_option(items[i]) : load_hex_item(items[i]);
        if (result != kResultOk)
            return result;
    }
    return kResultOk;
}
