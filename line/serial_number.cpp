#include "line/serial_number.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/records.h"
#include "common/result.h"
#include "image/memory_image.h"
#include "line/line_system.h"
#include "line/production_line.h"

namespace {

constexpr std::uint32_t kSerialBytes = 4;

// Whether the run writes the program: a write operation with program data.
bool writes_program()
{
    return settings.option_change_count == 0 && !settings.probe &&
           settings.write_protection == WriteProtectionRequest::none &&
           settings.protection_mode == ProtectionMode::none && settings.read_count == 0 &&
           memory_image.program_range.high != 0;
}

// The counter's text: one decimal number, spaces and a line end around it
// allowed. False for anything else, and for a number a word cannot hold.
bool parse_counter(const char* text, std::uint32_t& number)
{
    char* end = nullptr;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

}   // namespace

int check_serial_address()
{
    const std::uint32_t address = line_settings.serial_address;
    if (!writes_program()) {
        std::fputs("--serial puts the number into the program it writes, and this run writes no flash.\n", stderr);
        return kResultBadOption;
    }
    if (address % 4 != 0) {
        std::fprintf(stderr, "The serial number's address 0x%08x is not a multiple of 4.\n", address);
        return kResultBadOption;
    }
    if (address < kFlashBase || address - kFlashBase > kFlashSize - kSerialBytes) {
        std::fprintf(stderr, "The serial number's address 0x%08x lies outside the flash (0x%08x-0x%08x).\n",
                     address, kFlashBase, kFlashBase + kFlashSize - 1);
        return kResultBadOption;
    }
    if (range_loaded(address, kSerialBytes)) {
        std::fprintf(stderr, "The files load bytes at 0x%08x-0x%08x, where the serial number would go.\n", address,
                     address + kSerialBytes - 1);
        return kResultBadOption;
    }
    if (!settings.erase_as_needed && address + kSerialBytes - 1 > memory_image.program_range.high) {
        std::fprintf(stderr,
                     "The serial number at 0x%08x lies above the program's last byte (0x%08x), where a write "
                     "without -e ends: give an address inside the program's range, or -e.\n",
                     address, memory_image.program_range.high);
        return kResultBadOption;
    }
    return kResultOk;
}

int take_serial_number(std::uint32_t& number)
{
    const char* path = line_settings.counter_path;
    const LineFile counter = lock_counter(path);
    if (counter == kNoFile) {
        std::fprintf(stderr, "The counter file %s cannot be opened and locked.\n", path);
        return kResultBadOption;
    }
    char text[32] = {};
    const std::size_t size = read_counter(counter, text, sizeof text - 1);
    if (size == sizeof text - 1 || !parse_counter(text, number) || number == 0xFFFFFFFFu) {
        release_counter(counter);
        std::fprintf(stderr, "The counter file %s does not hold one decimal number below 4294967295.\n", path);
        return kResultBadOption;
    }
    char next[16];
    const int length = std::snprintf(next, sizeof next, "%u\n", static_cast<unsigned>(number + 1));
    const bool kept = rewrite_counter(counter, next, static_cast<std::size_t>(length));
    release_counter(counter);
    if (!kept) {
        std::fprintf(stderr, "The next number could not be written to the counter file %s.\n", path);
        return kResultBadOption;
    }
    const std::uint8_t word[kSerialBytes] = {
        static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
        static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
    store_bytes(line_settings.serial_address, word, kSerialBytes);
    return kResultOk;
}
