#include "front/settings.h"

#include <cstring>

#include "common/byte_order_mark.h"
#include "common/result.h"
#include "front/long_options.h"
#include "front/settings_search.h"
#include "image/binary_reader.h"
#include "image/elf_reader.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "port/port.h"
#include "protocol/go.h"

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
// where it was when there were no digits. fits turns false when the digits
// name a number above 0xFFFFFFFF, which gives 0xFFFFFFFF.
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

// Where a number too large is taken as 0xFFFFFFFF, as -c, -w and the GO
// address always have been.
std::uint32_t read_number(const char*& cursor, int base)
{
    bool fits = true;
    return read_number(cursor, base, fits);
}

// Why an option was refused, for the line after the one that names it;
// nullptr where naming the item says enough.
constexpr const char* kSpeedReason = "The speed after \":\" is a number of bit/s above 0.";

// A decimal number into value, or too_large when it does not fit 32 bits:
// taken as 0xFFFFFFFF, it would name another port or speed than was given.
const char* read_decimal_fitting(const char*& cursor, std::uint32_t& value, const char* too_large)
{
    bool fits = true;
    value = read_number(cursor, 10, fits);
    return fits ? nullptr : too_large;
}

// A speed of 0 or none would leave the line as the last program set it up,
// and one too large for 32 bits is no speed the adapter can be asked for.
const char* read_speed(const char*& cursor)
{
    if (*cursor < '0' || *cursor > '9')
        return kSpeedReason;
    if (const char* reason = read_decimal_fitting(
            cursor, settings.baud, "The speed after \":\" does not fit 32 bits: at most 4294967295 bit/s."))
        return reason;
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
const char* read_read_range(const char*& cursor)
{
    bool fits = true;
    settings.read_start = read_number(cursor, 0, fits);
    if (*cursor != ':')
        return "A read is given as -r<start>:<count>.";
    ++cursor;
    settings.read_count = read_number(cursor, 0, fits);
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
        reason = read_decimal_fitting(cursor, settings.port,
                                      "The port number does not fit 32 bits: at most 4294967295.");
        if (reason != nullptr)
            return false;
        if (*cursor == ':') {
            ++cursor;
            reason = read_speed(cursor);
            if (reason != nullptr)
                return false;
        }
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
    case HexFaultKind::no_records:
        std::fprintf(stderr, "%lu MiB were read without a record: it is not a hex file, or it never ends.\n",
                     kMaxBytesWithoutRecord >> 20);
        break;
    case HexFaultKind::record_start:
        if (character >= 32 && character < 127)
            std::fprintf(stderr, "A record starts with \":\" or \"S\", not \"%c\".\n", fault.character);
        else   // a tab, another control character or a byte from 128 to 255, before the line's text
            std::fprintf(stderr, "A record starts with \":\" or \"S\", not the byte 0x%02X.\n", character);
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

// The outcome of a hex file after its step line; 0 or 2.
int report_hex_result(long result)
{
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

// The outcome of an ELF file after its step line, and the line that says why
// it was not loaded; 0 or 2.
int report_elf_result(const ElfFault& fault)
{
    if (fault.kind == ElfFaultKind::none) {
        std::fputs("OK.\n", stderr);
        return kResultOk;
    }
    if (fault.kind == ElfFaultKind::read_error) {
        std::fputs("file access failure.\n", stderr);
        return kResultHexFile;
    }
    std::fputs("not a usable ELF file.\n", stderr);
    constexpr const char* kTaken = "only 32-bit little-endian ARM executables are loaded";
    switch (fault.kind) {
    case ElfFaultKind::none:
    case ElfFaultKind::read_error:
        break;
    case ElfFaultKind::not_elf:
        std::fputs("It does not start with the ELF magic bytes.\n", stderr);
        break;
    case ElfFaultKind::short_header:
        std::fputs("The file ends inside its ELF header: it is truncated.\n", stderr);
        break;
    case ElfFaultKind::not_32_bit:
        std::fprintf(stderr, "It is %s, and %s.\n",
                     fault.value == 2 ? "a 64-bit ELF file" : "of an unknown ELF class", kTaken);
        break;
    case ElfFaultKind::not_little_endian:
        std::fprintf(stderr, "It is %s, and %s.\n",
                     fault.value == 2 ? "big-endian" : "of an unknown byte order", kTaken);
        break;
    case ElfFaultKind::not_arm:
        std::fprintf(stderr, "It is for machine %u, not ARM (40), and %s.\n", fault.value, kTaken);
        break;
    case ElfFaultKind::not_executable:
        std::fprintf(
            stderr,
            "It is of ELF type %u, not an executable (2): load the linked program, not an object file.\n",
            fault.value);
        break;
    case ElfFaultKind::short_program_headers:
        std::fputs("The file ends inside its program headers: it is truncated.\n", stderr);
        break;
    case ElfFaultKind::short_section_headers:
        std::fputs("The file ends inside its section headers: it is truncated.\n", stderr);
        break;
    case ElfFaultKind::entry_size:
        std::fprintf(stderr, "Its header table entries are %u bytes, too short for 32-bit ELF.\n",
                     fault.value);
        break;
    case ElfFaultKind::extended_numbering:
        std::fputs("It has more sections than its header can count.\n", stderr);
        break;
    case ElfFaultKind::too_many_segments:
        std::fprintf(stderr, "It has more than %u loadable segments with contents.\n", kMaxLoadSegments);
        break;
    case ElfFaultKind::segment_outside_file:
    case ElfFaultKind::section_outside_file:
        std::fprintf(stderr,
                     "%s %u, 0x%x bytes at file offset 0x%x, runs past the end of the file (0x%x bytes): it "
                     "is truncated.\n",
                     fault.kind == ElfFaultKind::segment_outside_file ? "Segment" : "Section", fault.index,
                     fault.size, fault.value, fault.file_size);
        break;
    case ElfFaultKind::segment_file_size:
        std::fprintf(stderr, "Segment %u holds 0x%x bytes in the file but takes only 0x%x in memory.\n",
                     fault.index, fault.size, fault.value);
        break;
    case ElfFaultKind::segments_overlap:
        std::fprintf(stderr, "Segments %u and %u both load bytes at 0x%08x: one would overwrite the other.\n",
                     fault.other, fault.index, fault.value);
        break;
    case ElfFaultKind::segment_wraps:
    case ElfFaultKind::section_wraps:
        std::fprintf(stderr, "%s %u, 0x%x bytes at 0x%08x, wraps past the end of the 4 GiB address space.\n",
                     fault.kind == ElfFaultKind::segment_wraps ? "Segment" : "Section", fault.index,
                     fault.size, fault.value);
        break;
    }
    return kResultHexFile;
}

// The outcome of a raw binary after its step line; 0 or 2.
int report_binary_result(const BinaryFault& fault, std::uint32_t address)
{
    switch (fault.kind) {
    case BinaryFaultKind::none:
        std::fputs("OK.\n", stderr);
        return kResultOk;
    case BinaryFaultKind::read_error:
        std::fputs("file access failure.\n", stderr);
        return kResultHexFile;
    case BinaryFaultKind::outside_windows:
        std::fprintf(stderr,
                     "failed.\n0x%08x lies neither in flash (0x%08x-0x%08x) nor in the option bytes "
                     "(0x%08x-0x%08x).\n",
                     address, kFlashBase, kFlashBase + (kFlashSize - 1), kOptionWindowLow, kOptionWindowHigh);
        break;
    case BinaryFaultKind::empty:
        std::fputs("failed.\nThe file is empty.\n", stderr);
        break;
    case BinaryFaultKind::elf:
        std::fputs("failed.\nIt is an ELF file, which carries its own addresses: name it without \"@\".\n",
                   stderr);
        break;
    case BinaryFaultKind::hex_text:
        std::fputs(
            "failed.\nIts first line is a hex record: rename it to .hex or .srec to load it as a hex file.\n",
            stderr);
        break;
    case BinaryFaultKind::past_window:
        std::fprintf(stderr, "failed.\nThe data from 0x%08x run past the end of %s at 0x%08x.\n", address,
                     fault.limit == kOptionWindowHigh ? "the option bytes" : "flash", fault.limit);
        break;
    case BinaryFaultKind::outside_option_block:
        std::fprintf(stderr,
                     "failed.\nOption bytes are written as one block of at most %u bytes, here "
                     "0x%08x-0x%08x, and the data from 0x%08x do not fit in it.\n",
                     kOptionBlockSize, fault.base, fault.limit, address);
        break;
    }
    return kResultHexFile;
}

bool ends_with_bin(const char* begin, const char* end)
{
    return end - begin >= 4 && end[-4] == '.' && lower_case(end[-3]) == 'b' && lower_case(end[-2]) == 'i' &&
           lower_case(end[-1]) == 'n';
}

// Not text: Windows' text mode would turn CR LF into LF and stop at 0x1A.
constexpr const char* kReadBinaryMode = "rb";

// Opens a firmware file; nullptr after the message that ends its step line.
// A character device (/dev/zero, a terminal) is no file and may never end,
// so it is refused unopened; a FIFO is read like a file.
FILE* open_firmware_file(const char* name)
{
    if (names_character_device(name)) {
        std::fputs("failed.\nIt names a device, not a file.\n", stderr);
        return nullptr;
    }
    FILE* file = std::fopen(name, kReadBinaryMode);
    if (file == nullptr)
        std::fputs("Unable to open.\n", stderr);
    return file;
}

// "app.bin" at the flash base, "app.bin@0x08004000" at its address: 0 or 2.
int load_binary_item(const char* item, const char* name_end)
{
    std::uint32_t address = kFlashBase;
    // "@08000000" is octal in the number forms of the options, where it
    // ends at the 8: said, since the user meant hexadecimal.
    const char* text = name_end + 1;
    const bool octal = *name_end == '@' && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
    constexpr const char* kOctalHint = "With a leading 0 it reads as octal: write 0x for hexadecimal.\n";
    if (*name_end == '@') {
        const char* cursor = text;
        bool fits = true;
        address = read_number(cursor, 0, fits);
        // A blank or a sign first is taken by the number forms, but is no
        // part of a file's address.
        if (*text < '0' || *text > '9' || !fits || *cursor != '\0') {
            std::fputs("failed.\nThe address after \"@\" is a number, such as 0x08004000.\n", stderr);
            if (octal)
                std::fputs(kOctalHint, stderr);
            return kResultHexFile;
        }
    }
    char name[kPathBufferSize * 4];
    const std::size_t length = static_cast<std::size_t>(name_end - item);
    if (length >= sizeof name) {
        std::fputs("Unable to open.\n", stderr);
        return kResultHexFile;
    }
    std::memcpy(name, item, length);
    name[length] = '\0';
    FILE* file = open_firmware_file(name);
    if (file == nullptr)
        return kResultHexFile;
    BinaryFault fault = load_binary_file(file, address);
    int result;
    // The magic decides, whatever the name; an address of its own would be ignored.
    if (fault.kind == BinaryFaultKind::elf && *name_end != '@')
        result = report_elf_result(std::fseek(file, 0, SEEK_SET) == 0
                                       ? load_elf_file(file)
                                       : ElfFault{.kind = ElfFaultKind::read_error});
    else
        result = report_binary_result(fault, address);
    if (octal && fault.kind == BinaryFaultKind::outside_windows)
        std::fputs(kOctalHint, stderr);
    std::fclose(file);
    return result;
}

// A hex file, or an ELF file by its first four bytes whatever its name: 0 or 2.
// Read in binary mode too: the reader takes CR LF, CR and LF as line ends
// itself, and Windows' text mode would end the file at a DOS end-of-file
// byte (0x1A) and drop every record after it without a word.
int load_hex_or_elf_item(const char* name)
{
    FILE* file = open_firmware_file(name);
    if (file == nullptr)
        return kResultHexFile;
    // A hex file is read from the same stream (a pipe too).
    const int first = std::fgetc(file);
    if (first != kElfMagic0) {
        if (first != EOF)
            std::ungetc(first, file);
        const long result = load_hex_file(file);
        std::fclose(file);
        return report_hex_result(result);
    }
    std::fclose(file);
    file = open_firmware_file(name);
    if (file == nullptr)
        return kResultHexFile;
    std::uint8_t magic[4];
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    int result;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        result = report_hex_result(-1);
    else if (starts_with_elf_magic(magic, got))
        result = report_elf_result(load_elf_file(file));
    else
        result = report_hex_result(load_hex_file(file));
    std::fclose(file);
    return result;
}

// One file item: loads it into the memory image with its messages; 0 or 2.
int load_file_item(const char* item)
{
    std::fprintf(stderr, "Loading \"%s\"...", item);
    const char* end = item + std::strlen(item);
    const char* at = std::strrchr(item, '@');
    if (at != nullptr && ends_with_bin(item, at))
        return load_binary_item(item, at);
    if (ends_with_bin(item, end))
        return load_binary_item(item, end);
    return load_hex_or_elf_item(item);
}

// -l and -u run alone, before a read and before a write, and a read runs
// instead of a write. From the settings file they would silently replace
// what the command line asks, and -u erases the flash: refused. Given on
// the command line, the order stands and a line says what is not done.
int check_protection_alone(bool from_settings_file)
{
    const ProtectionMode mode = settings.protection_mode;
    const bool read = settings.read_count != 0;
    const bool files = memory_image.file_count != 0;
    if (mode == ProtectionMode::none || (!read && !files))
        return kResultOk;
    const char* option = mode == ProtectionMode::lock ? "-l" : "-u";
    const char* replaced = !files  ? "the read (-r)"
                           : !read ? "writing the loaded files"
                                   : "the read (-r) and writing the loaded files";
    if (!from_settings_file) {
        std::fprintf(stderr, "%s comes first and runs instead of %s.\n", option, replaced);
        return kResultOk;
    }
    std::fprintf(stderr, "%s in %s would run instead of %s, and %s.\n", option, kSettingsFileName, replaced,
                 mode == ProtectionMode::lock ? "a locked device can be neither read nor written"
                                              : "clearing readout protection erases the flash");
    return kResultBadOption;
}

int check_read_alone(bool from_settings_file)
{
    if (settings.protection_mode != ProtectionMode::none || settings.read_count == 0 ||
        memory_image.file_count == 0)
        return kResultOk;
    if (!from_settings_file) {
        std::fputs("-r comes first and runs instead of writing the loaded files.\n", stderr);
        return kResultOk;
    }
    std::fprintf(stderr,
                 "-r in %s would run instead of writing the loaded files: give the read on the command "
                 "line, or remove it from %s.\n",
                 kSettingsFileName, kSettingsFileName);
    return kResultBadOption;
}

// Whether c ends a line: LF, or CR, alone or before an LF that then belongs
// to it, as Windows and old Mac editors write line ends (CR CR is a line end
// and then a blank line). After a CR the LF, if any, is read as well.
bool ends_line(FILE* file, int c)
{
    if (c == '\r') {
        const int next = std::getc(file);
        if (next != '\n' && next != EOF)
            std::ungetc(next, file);
        return true;
    }
    return c == '\n';
}

// Reads a line into buffer as fgets does (up to size - 1 characters, a line
// end included, always terminated) and gives its length, which counts a NUL
// in it, and whether the whole line came, which fgets cannot tell for a line
// that holds a NUL. 0 at the end of the file.
std::size_t read_settings_line(FILE* file, char* buffer, std::size_t size, bool& whole)
{
    std::size_t length = 0;
    whole = false;
    while (length + 1 < size) {
        const int c = std::getc(file);
        if (c == EOF) {
            whole = true;
            break;
        }
        buffer[length++] = static_cast<char>(c);
        if (ends_line(file, c)) {
            whole = true;
            break;
        }
    }
    buffer[length] = '\0';
    return length;
}

// Reads the rest of a line that the store cut; true when it holds nothing
// but spaces and control characters, which trimming would remove anyway.
bool rest_of_line_blank(FILE* file)
{
    for (int c; (c = std::getc(file)) != EOF && !ends_line(file, c);)
        if (c > 32)
            return false;
    return true;
}

void trim_blanks(char* line, std::size_t& length)
{
    while (length > 0 && at_most_space(line[length - 1]))
        line[--length] = '\0';
}

// Skips a byte-order mark at the very start of the settings file. False when
// the file starts with the mark's first byte but not with the whole mark:
// that first line starts with a byte above 127, so it is blank and the file
// holds no items.
bool skip_byte_order_mark(FILE* file)
{
    const int first = std::getc(file);
    if (first != static_cast<unsigned char>(kByteOrderMark[0])) {
        if (first != EOF)
            std::ungetc(first, file);
        return true;
    }
    for (std::size_t i = 1; i < kByteOrderMarkLength; ++i)
        if (std::getc(file) != static_cast<unsigned char>(kByteOrderMark[i]))
            return false;
    return true;
}

// After a full store: the next line, when it is an item line rather than a
// blank one or the end of the file, is one that the run would lose.
void check_unread_line(FILE* settings_file, std::size_t count, Surplus& surplus)
{
    bool whole;
    if (read_settings_line(settings_file, surplus.line, sizeof surplus.line, whole) == 0 ||
        at_most_space(surplus.line[0]))
        return;
    std::size_t length = std::strlen(surplus.line);
    trim_blanks(surplus.line, length);
    surplus.kind = count == kMaxItems ? SurplusKind::tenth_item : SurplusKind::left_unread;
    surplus.item = surplus.line;
}

}   // namespace

std::size_t gather_items(FILE* settings_file, int argc, char** argv, char (&store)[kSettingsStoreSize],
                         const char* (&items)[kMaxItems + 1], Surplus& surplus)
{
    std::size_t count = 0;
    std::size_t used = 0;
    surplus.kind = SurplusKind::none;
    surplus.item = nullptr;
    surplus.line_number = 0;
    bool store_full = false;
    const bool read_file_lines = settings_file != nullptr && skip_byte_order_mark(settings_file);
    // Each line goes into what is left of the store. A line that does not
    // fit is refused unless only blanks are cut off; either way the store
    // is then full, and a further item line is refused too.
    while (read_file_lines && surplus.kind == SurplusKind::none) {
        if (kSettingsStoreSize - used < 2) {
            store_full = true;
            break;
        }
        char* line = store + used;
        bool whole;
        const std::size_t read = read_settings_line(settings_file, line, kSettingsStoreSize - used, whole);
        if (read == 0)
            break;
        ++surplus.line_number;
        std::size_t length = std::strlen(line);
        // The item would end at the NUL, and what follows it on the line
        // would be dropped: a file saved as UTF-16, or a hand edit gone wrong.
        if (length != read) {
            surplus.kind = SurplusKind::holds_nul;
            surplus.item = line;
            break;
        }
        if (at_most_space(line[0]))
            break;   // a blank line ends the items: notes may follow it
        trim_blanks(line, length);
        if (count == kMaxItems) {
            surplus.kind = SurplusKind::tenth_item;
            surplus.item = line;
        } else if (!whole && !rest_of_line_blank(settings_file)) {
            surplus.kind = SurplusKind::cut_by_store;
            surplus.item = line;
        } else {
            items[count++] = line;
            used += length + 1;
            store_full = !whole;
            if (store_full)
                break;
        }
    }
    if (store_full)
        check_unread_line(settings_file, count, surplus);
    for (int i = 1; i < argc && surplus.kind == SurplusKind::none; ++i) {
        if (count == kMaxItems) {
            surplus.kind = SurplusKind::tenth_item;
            surplus.item = argv[i];
        } else {
            items[count++] = argv[i];
        }
    }
    items[count] = nullptr;
    return count;
}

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

int process_items(int argc, char** argv)
{
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    FILE* settings_file = open_settings_file(kSettingsFileName);
    Surplus surplus;
    const std::size_t count = gather_items(settings_file, argc, argv, store, items, surplus);
    if (settings_file != nullptr)
        std::fclose(settings_file);
    // Dropping it would write a partial image and call that a success.
    switch (surplus.kind) {
    case SurplusKind::none:
        break;
    case SurplusKind::tenth_item:
        std::fprintf(stderr, "Too many items: \"%s\" is the tenth, and at most nine are taken.\n",
                     surplus.item);
        return kResultBadOption;
    case SurplusKind::cut_by_store:
        std::fprintf(stderr, "The items in %s may take at most %u bytes, and \"%s...\" runs past them.\n",
                     kSettingsFileName, static_cast<unsigned>(kSettingsStoreSize), surplus.item);
        return kResultBadOption;
    case SurplusKind::left_unread:
        std::fprintf(stderr, "The items in %s may take at most %u bytes, and \"%s\" lies beyond them.\n",
                     kSettingsFileName, static_cast<unsigned>(kSettingsStoreSize), surplus.item);
        return kResultBadOption;
    case SurplusKind::holds_nul:
        std::fprintf(stderr, "Line %u of %s holds a NUL byte after \"%s\": the file must be plain text.\n",
                     surplus.line_number, kSettingsFileName, surplus.item);
        return kResultBadOption;
    }
    // Where the -l, -u or -r in force came from: the last one given.
    bool protection_from_settings_file = false;
    bool read_from_settings_file = false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* item = items[i];
        const int result = item[0] == '-' ? handle_option(item) : load_file_item(item);
        if (result != kResultOk)
            return result;
        const bool in_store = item >= store && item < store + sizeof store;
        const char letter = item[0] == '-' ? lower_case(item[1]) : '\0';
        if (letter == 'l' || letter == 'u')
            protection_from_settings_file = in_store;
        else if (letter == 'r')
            read_from_settings_file = in_store;
    }
    if (const int result = check_write_protection_alone(memory_image.file_count != 0); result != kResultOk)
        return result;
    if (const int result = check_protection_alone(protection_from_settings_file); result != kResultOk)
        return result;
    return check_read_alone(read_from_settings_file);
}
