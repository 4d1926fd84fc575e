#include "front/line_options.h"

#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "common/result.h"
#include "front/numbers.h"
#include "front/options.h"
#include "line/production_line.h"

namespace {

// The value after "<name>=", or nullptr when item is not that option.
const char* value_of(const char* item, const char* name)
{
    const std::size_t length = std::strlen(name);
    if (std::strncmp(item, name, length) != 0 || item[length] != '=')
        return nullptr;
    return item + length + 1;
}

// A path into out: false when it is empty or too long.
bool copy_path(const char* begin, const char* end, char (&out)[kPathBufferSize])
{
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (length == 0 || length >= sizeof out)
        return false;
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

// Each port as -p takes its value: tried as that item, with the settings
// put back after, since the port of the run itself stays unset.
const char* read_ports(const char* cursor)
{
    line_settings.port_count = 0;
    while (true) {
        const char* end = std::strchr(cursor, ',');
        if (end == nullptr)
            end = cursor + std::strlen(cursor);
        if (line_settings.port_count == kMaxLinePorts)
            return "--ports takes at most 16 ports.";
        char(&port)[kPathBufferSize] = line_settings.ports[line_settings.port_count];
        if (!copy_path(cursor, end, port))
            return "--ports takes ports as -p takes them, separated by commas, such as --ports=/dev/ttyUSB0,/dev/ttyUSB1.";
        char item[kPathBufferSize + 2];
        std::snprintf(item, sizeof item, "-p%s", port);
        const Settings kept = settings;
        char port_kept[kPathBufferSize];
        std::memcpy(port_kept, line_settings.port_as_given, sizeof port_kept);
        const int result = handle_option(item);
        settings = kept;
        std::memcpy(line_settings.port_as_given, port_kept, sizeof port_kept);
        if (result != kResultOk)
            return "";   // handle_option has said why
        ++line_settings.port_count;
        if (*end == '\0')
            return nullptr;
        cursor = end + 1;
    }
}

const char* read_serial(const char* cursor)
{
    constexpr const char* kForm = "--serial takes an address and a counter file, such as --serial=0x0800fffc,serial.txt.";
    bool fits = true;
    const char* start = cursor;
    const std::uint32_t address = read_number(cursor, 0, fits);
    if (cursor == start || *cursor != ',' || !fits)
        return kForm;
    ++cursor;
    if (!copy_path(cursor, cursor + std::strlen(cursor), line_settings.counter_path))
        return kForm;
    line_settings.serial = true;
    line_settings.serial_address = address;
    return nullptr;
}

LineOption outcome(const char* why, const char*& reason)
{
    if (why == nullptr)
        return LineOption::taken;
    reason = why[0] != '\0' ? why : nullptr;
    return LineOption::bad;
}

}   // namespace

LineOption apply_line_option(const char* item, const char*& reason)
{
    reason = nullptr;
    if (const char* path = value_of(item, "--log"))
        return outcome(copy_path(path, path + std::strlen(path), line_settings.log_path)
                           ? nullptr
                           : "--log takes the file to append to, such as --log=line.jsonl.",
                       reason);
    if (const char* ports = value_of(item, "--ports"))
        return outcome(read_ports(ports), reason);
    if (const char* serial = value_of(item, "--serial"))
        return outcome(read_serial(serial), reason);
    if (std::strcmp(item, "--repeat") == 0) {
        line_settings.repeat = true;
        return LineOption::taken;
    }
    if (std::strcmp(item, "--await-board") == 0) {
        line_settings.await_board = true;
        return LineOption::taken;
    }
    return LineOption::not_one;
}
