#pragma once

// The program-wide records that the front end and the operations share: the
// settings that the settings file and the command line fill, and what the
// front end asks a write to send. Declarations only: the front end defines
// and fills them, and only front/ and ops/ read them; the rooms below ops/
// are given what they need as arguments.

#include <cstddef>
#include <cstdint>

enum class ProtectionMode : std::uint8_t { none = 0, lock = 1, unlock = 2 };

// --write-unprotect and --write-protect=<codes>: WRITE UNPROTECT (0x73) or
// WRITE PROTECT (0x63), each an operation of its own.
enum class WriteProtectionRequest : std::uint8_t { none, unprotect, protect };

// WRITE PROTECT takes N - 1 in one byte, so at most 256 codes of one byte.
constexpr std::size_t kMaxProtectCodes = 256;

// --option=NAME=VALUE[,...]: the option fields to change, by name, an
// operation of its own; the names are checked against the part in ops/.
constexpr std::size_t kMaxOptionChanges = 16;
constexpr std::size_t kOptionNameSize = 24;   // the longest name a manual gives, and more
struct OptionChange {
    char name[kOptionNameSize];
    std::uint32_t value;
};

constexpr std::size_t kPathBufferSize = 256;   // a full path of at most 255 characters

// -c's values: bit value 1 inverts the line that drives reset, 2 the line
// that drives boot select, 4 swaps the lines (RTS drives reset, DTR boot
// select). Eight wirings; a larger value is a bad option.
constexpr std::uint32_t kWiringCount = 8;

struct Settings {
    std::uint32_t port = 1;
    bool port_given = false;   // -p was given, in the settings file or on the command line
    std::uint32_t baud = 115200;
    std::uint32_t polarity = 0;    // -c: the wiring of reset and boot select, 0 to kWiringCount - 1
    std::uint32_t wait_mode = 0;   // 2: always pause on exit, 1: pause on failure
    bool option_write = false;
    bool verify = false;        // read the program back after writing it
    bool show_device = false;   // -i: say what is connected once the link is open
    bool probe = false;         // --probe: find the -c value that reaches the boot loader
    // -e: erase only the pages or sectors the files cover, write only the
    // blocks they give, and keep the rest of the flash.
    bool erase_as_needed = false;
    ProtectionMode protection_mode = ProtectionMode::none;
    WriteProtectionRequest write_protection = WriteProtectionRequest::none;
    std::uint16_t protect_code_count = 0;
    std::uint8_t protect_codes[kMaxProtectCodes] = {};   // in the order given
    std::uint8_t option_change_count = 0;   // 0: no --option
    OptionChange option_changes[kMaxOptionChanges] = {};
    std::uint32_t read_start = 0;
    std::uint32_t read_count = 0;   // 0: no read
    bool go = false;                // -g: start the program with GO, not with a reset
    std::uint32_t go_address = 0;   // where GO starts it, set with go
    // A device path given as "-p/dev/...", where the port layer takes paths;
    // empty when the port is chosen by number.
    char port_path[kPathBufferSize] = {};
};

extern Settings settings;

// What a write sends: the program image, the option block, or both.
using WritePlan = unsigned;
constexpr WritePlan kPlanProgram = 1;
constexpr WritePlan kPlanOptions = 2;
