#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class ProtectionMode : std::uint8_t { none = 0, lock = 1, unlock = 2 };

constexpr std::size_t kMaxItems = 9;
constexpr std::size_t kSettingsStoreSize = 256;
constexpr std::size_t kPathBufferSize = 256;   // a full path of at most 255 characters
constexpr const char* kSettingsFileName = "vantrel.ini";

struct Settings {
    std::uint32_t port = 1;
    bool port_given = false;        // -p was given, in the settings file or on the command line
    std::uint32_t baud = 115200;
    std::uint32_t polarity = 0;     // bit 0 inverts DTR (reset), bit 1 inverts RTS (boot select)
    std::uint32_t wait_mode = 0;    // 2: always pause on exit, 1: pause on failure
    bool option_write = false;
    bool verify = false;            // read the program back after writing it
    ProtectionMode protection_mode = ProtectionMode::none;
    std::uint32_t read_start = 0;
    std::uint32_t read_count = 0;   // 0: no read
    // A device path given as "-p/dev/...", where the port layer takes paths;
    // empty when the port is chosen by number.
    char port_path[kPathBufferSize] = {};
};

extern Settings settings;

// Reads a number the way strtoul does with a 32-bit unsigned long (base 10, or
// 0 for the 0x / 0 prefixes); cursor ends after the last digit taken, or stays
// where it was when there were no digits.
std::uint32_t read_number(const char*& cursor, int base);

FILE* open_settings_file(const char* name);

// Gathers at most nine items: the kept lines of the settings file (held in
// store) followed by the arguments after the program name. Returns the count;
// surplus is the tenth item, or nullptr when there is none.
std::size_t gather_items(FILE* settings_file, int argc, char** argv,
                         char (&store)[kSettingsStoreSize], const char* (&items)[kMaxItems + 1],
                         const char*& surplus);

// One option item ("-x..."): 0 when accepted, 1 when bad, after a line that
// names it and, where naming it is not enough, one that says why.
int handle_option(const char* item);

// One hex file item: loads it into the memory image with its messages; 0 or 2.
int load_hex_item(const char* name);

// The settings file, then the command line: 0, 1 (bad option or more than
// nine items, refused before any is handled) or 2 (hex file failed).
int process_items(int argc, char** argv);
