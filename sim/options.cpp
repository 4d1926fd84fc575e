// Reads the simulator's command line into SimOptions. A --part lays down a
// family's profile, which later options may change; its timings come last,
// so that --erase-ms, --option-ms and --startup-ms win wherever they stand.
// --fault values are read by sim/faults.cpp. The memory layout that results is checked as a whole.

#include "sim/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "sim/numbers.h"
#include "sim/write_protection.h"

const char* const kUsageText =
    "usage: vantrel-sim [options]\n"
    "  --help               print this text and exit\n"
    "  --version            print the simulator's version and exit\n"
    "  --link PATH          symlink PATH to the pseudo-terminal the host opens\n"
    "  --state FILE         load device state from FILE, save it after each session\n"
    "  --flash-size N       flash bytes at 0x08000000 (default 0x100000)\n"
    "  --page-size N        erase page size (default 0x800)\n"
    "  --option-base A      option bytes address (default 0x1FFFF800)\n"
    "  --option-size N      option byte count (default 16)\n"
    "  --ram-size N         SRAM bytes at 0x20000000, for GO (default 0x5000)\n"
    "  --loader-version V   protocol version in the GET reply (default 0x31)\n"
    "  --product-id N       product ID in the GET ID reply (default 0x410, or the part's)\n"
    "  --loader-id N        the boot loader's own ID byte, and the limitations of that\n"
    "                       version (default the part's usual one)\n"
    "  --second-nack-ms N   where a version answers a refused read or write twice, the\n"
    "                       second NACK this much later (default 0)\n"
    "  --commands LIST      GET command list, hex bytes (default 00,01,02,11,21,31,44,63,73,82,92)\n"
    "  --protected          start with readout protection set\n"
    "  --write-protected LIST  start with these WRITE PROTECT codes protected (0-3,8)\n"
    "  --fill HEXBYTE       initial flash content (default FF, or the part's erased value)\n"
    "  --events FILE        JSON-lines log of what the host did\n"
    "  --fault NAME[=K]     silent, nack-sync, nack-get, short-get, long-get, no-erase,\n"
    "                       nack-erase, nack-erase-param, nack-go, stop-ack-write=K, short-read,\n"
    "                       protect-ack-once, silent-after-reset, no-self-reset,\n"
    "                       hangup-at-self-reset, nack-write-protected,\n"
    "                       flip-bit=ADDRESS[:BIT] (stored with BIT inverted, default 0)\n"
    "  --fault KIND=STEP[:K]  nack-at, silent-at or hangup-at the K-th STEP of a session\n"
    "                       (default 1): sync, get, erase, erase-param, protect,\n"
    "                       protect-done, unprotect, unprotect-done, write, write-addr,\n"
    "                       write-data, read, read-addr, read-len, read-data, write-protect,\n"
    "                       write-protect-done, write-unprotect, write-unprotect-done, go\n"
    "  --fault stray-at=STEP[:K][@MS]  one stray 0x00 besides the answer: MS ms after\n"
    "                       the host's frame for STEP, or right after the answer\n"
    "  --baud N             pace the wire at N bit/s (default 0: off)\n"
    "  --latency-ms N       delay before each reply (default 0)\n"
    "  --erase-ms N         time a mass erase takes (default 0, or the part's)\n"
    "  --page-erase-ms N    time each page or sector of a page erase takes (default the part's)\n"
    "  --option-ms N        time an option byte write takes (default 0, or the part's)\n"
    "  --startup-ms N       time from a reset until the boot loader listens (default 0,\n"
    "                       or the part's)\n"
    "  --part NAME          play an STM32 family's boot loader, flash and timings;\n"
    "                       --part list shows them\n"
    "  --max-timings        the part's datasheet maximum durations, not the typical ones\n"
    "  --once               exit when the first host closes the port\n"
    "  --no-reset           closing the port is no reset: the device stays synchronised,\n"
    "                       or in the program GO started, for the next host\n"
    "  --rfc2217 PORT       serve the board by RFC 2217 on 127.0.0.1:PORT (0: any free\n"
    "                       port) instead of a pseudo-terminal; DTR and RTS drive NRST\n"
    "                       and BOOT0\n"
    "  --wiring N           with --rfc2217: the -c value (0 to 7) that fits the board\n"
    "  --no-control-lines   with --rfc2217: a three-wire cable, DTR and RTS reach nothing\n"
    "  --echo               the adapter echoes every byte the host sends\n"
    "  --echo-collision BYTE  with --echo: the first echo of BYTE (hex) comes back changed\n"
    "  --unique-id HEX      the 96-bit unique ID, 24 hex digits as a host prints it\n"
    "                       (default 0C0B0A090807060504030201); SIGUSR1 takes the\n"
    "                       board away, SIGUSR2 puts the next one in, its ID one more\n";

namespace {

// One or two hex digits, with or without 0x.
bool parse_hex_byte(const char* begin, const char* end, std::uint8_t& out)
{
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        begin += 2;
    }
    if (end - begin < 1 || end - begin > 2) {
        return false;
    }
    unsigned value = 0;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

// 24 hex digits, most significant first, as a host prints the ID: word 2,
// word 1, word 0.
bool parse_unique_id(const char* text, std::array<std::uint8_t, 12>& out)
{
    if (std::strlen(text) != 24) {
        return false;
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::size_t word = k / 4;
        const std::size_t digit = (2 - word) * 8 + (3 - k % 4) * 2;
        if (!parse_hex_byte(text + digit, text + digit + 2, out[k])) {
            return false;
        }
    }
    return true;
}

bool parse_command_list(const char* text, std::vector<std::uint8_t>& out)
{
    out.clear();
    const char* p = text;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        const char* end = comma != nullptr ? comma : p + std::strlen(p);
        std::uint8_t code = 0;
        if (!parse_hex_byte(p, end, code)) {
            return false;
        }
        out.push_back(code);
        if (comma == nullptr) {
            break;
        }
        p = comma + 1;
    }
    // GET's count byte limits the list.
    return out.size() <= 255;
}

// The options that take no value.
struct FlagOption {
    const char* name;
    bool SimOptions::*flag;
};

constexpr FlagOption kFlagOptions[] = {
    {"--protected", &SimOptions::start_protected}, {"--once", &SimOptions::once},
    {"--no-reset", &SimOptions::no_reset},         {"--help", &SimOptions::help},
    {"--version", &SimOptions::print_version},     {"--no-control-lines", &SimOptions::no_control_lines},
    {"--echo", &SimOptions::echo},
};

bool check_layout(const SimOptions& options, std::string& error)
{
    if (options.flash_size == 0 || options.flash_size > 0x08000000) {
        error = "--flash-size must be 1 to 0x8000000";
        return false;
    }
    if (options.page_size == 0 || options.flash_size % options.page_size != 0) {
        error = "--flash-size must be a whole number of pages (--page-size)";
        return false;
    }
    if (options.bank_size != 0 && options.bank_size >= options.flash_size) {
        error = "--flash-size must leave room for the part's second bank";
        return false;
    }
    const std::uint64_t option_end = static_cast<std::uint64_t>(options.option_base) + options.option_size;
    const std::uint64_t flash_end = static_cast<std::uint64_t>(kFlashBase) + options.flash_size;
    if (options.option_size == 0 || option_end > 0x100000000ull) {
        error = "the option bytes must lie inside the 32-bit address space";
        return false;
    }
    if (options.option_base < flash_end && option_end > kFlashBase) {
        error = "the option bytes overlap the flash";
        return false;
    }
    return true;
}

// Layout, identity and command list; later options may still change them.
void apply_part(const Part& part, SimOptions& options)
{
    options.part = part.name;
    options.version = part.version;
    options.commands = part.commands;
    options.product_id = part.product_id;
    options.layout = part.layout;
    options.bank_size = part.bank_size;
    options.bank2_numbered = part.bank2_numbered;
    options.bank2_base = part.bank2_base;
    options.option_reset = part.option_reset;
    options.flash_size_register = part.flash_size_register;
    options.erased = part.erased;
    options.flash_size = 0;
    options.page_size = part.layout.front().size;
    for (const SectorRun& run : part.layout) {
        options.flash_size += run.count * run.size;
        options.page_size = std::min(options.page_size, run.size);
    }
    options.option_base = part.option_base;
    options.option_size = part.option_size;
    options.option2_base = part.option2_base;
    options.write_protection = part.write_protection;
}

std::uint32_t pick(const Duration& duration, bool max_timings)
{
    return max_timings ? duration.max_ms : duration.typical_ms;
}

// The boot loader version's ID byte, unique ID, RAM and limitations; an ID
// the table does not list for the product is refused.
bool apply_loader(std::uint8_t loader_id, bool ram_size_given, SimOptions& options, std::string& error)
{
    const LoaderProfile* loader = find_loader(options.product_id, loader_id);
    if (loader == nullptr) {
        if (loader_id == 0) {
            return true;   // a product ID of no STM32: nothing to lay down
        }
        char text[96];
        std::snprintf(text, sizeof text, "no boot loader 0x%02X for product ID 0x%03X", loader_id,
                      options.product_id);
        error = text;
        return false;
    }
    options.loader_id = loader->loader_id;
    options.loader_id_address = loader->id_address;
    options.uid_address = loader->uid_address;
    options.uid_split = loader->uid_split;
    options.ram_mapped = true;
    options.ram_reserved = loader->ram_reserved;
    if (!ram_size_given) {
        options.ram_size = loader->ram_size;
    }
    options.quirks = loader->quirks;
    return true;
}

}   // namespace

bool parse_options(int argc, char** argv, SimOptions& options, std::string& error)
{
    const Part* part = nullptr;
    bool max_timings = false;
    bool erase_ms_given = false;
    bool option_ms_given = false;
    bool startup_ms_given = false;
    bool fill_given = false;
    bool ram_size_given = false;
    std::uint32_t loader_id = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--max-timings") {
            max_timings = true;
            continue;
        }
        const FlagOption* flag = std::find_if(std::begin(kFlagOptions), std::end(kFlagOptions),
                                              [&](const FlagOption& known) { return option == known.name; });
        if (flag != std::end(kFlagOptions)) {
            options.*flag->flag = true;
            continue;
        }
        if (option.rfind("--", 0) != 0) {
            error = "unexpected argument '" + option + "'";
            return false;
        }
        // The value is looked at only once the option is known, so that an
        // unknown option is named as such even as the last argument.
        const bool has_value = i + 1 < argc;
        const char* value = has_value ? argv[++i] : "";
        bool ok = true;
        std::uint32_t number = 0;
        if (option == "--link") {
            options.link_path = value;
            ok = *value != '\0';
        } else if (option == "--state") {
            options.state_path = value;
            ok = *value != '\0';
        } else if (option == "--events") {
            options.events_path = value;
            ok = *value != '\0';
        } else if (option == "--flash-size") {
            ok = parse_number(value, 0xFFFFFFFFu, options.flash_size);
        } else if (option == "--page-size") {
            ok = parse_number(value, 0xFFFFFFFFu, options.page_size);
        } else if (option == "--option-base") {
            ok = parse_number(value, 0xFFFFFFFFu, options.option_base);
        } else if (option == "--option-size") {
            ok = parse_number(value, 0xFFFFFFFFu, options.option_size);
        } else if (option == "--ram-size") {
            ok = parse_number(value, 0x20000000u, options.ram_size);
            ram_size_given = true;
        } else if (option == "--loader-version") {
            ok = parse_number(value, 0xFF, number);
            options.version = static_cast<std::uint8_t>(number);
        } else if (option == "--product-id") {
            ok = parse_number(value, 0xFFFF, number);
            options.product_id = static_cast<std::uint16_t>(number);
        } else if (option == "--loader-id") {
            ok = parse_number(value, 0xFF, loader_id) && loader_id != 0;
        } else if (option == "--second-nack-ms") {
            ok = parse_number(value, 0xFFFFFFFFu, options.second_nack_ms);
        } else if (option == "--commands") {
            ok = parse_command_list(value, options.commands);
        } else if (option == "--write-protected") {
            ok = parse_number_list(value, options.start_write_protected);
        } else if (option == "--fill") {
            ok = parse_hex_byte(value, value + std::strlen(value), options.fill);
            fill_given = true;
        } else if (option == "--fault") {
            if (has_value && !parse_fault(value, options.faults, error)) {
                return false;
            }
        } else if (option == "--rfc2217") {
            ok = parse_number(value, 0xFFFF, options.rfc2217_port);
            options.rfc2217 = true;
        } else if (option == "--wiring") {
            ok = parse_number(value, 7, options.wiring);
        } else if (option == "--echo-collision") {
            ok = parse_hex_byte(value, value + std::strlen(value), options.echo_collision);
            options.echo_collides = ok;
        } else if (option == "--baud") {
            ok = parse_number(value, 0xFFFFFFFFu, options.baud);
        } else if (option == "--latency-ms") {
            ok = parse_number(value, 0xFFFFFFFFu, options.latency_ms);
        } else if (option == "--erase-ms") {
            ok = parse_number(value, 0xFFFFFFFFu, options.erase_ms);
            erase_ms_given = true;
        } else if (option == "--page-erase-ms") {
            std::uint32_t ms = 0;
            ok = parse_number(value, 0xFFFFFFFFu, ms);
            options.page_erase_ms = ms;
        } else if (option == "--option-ms") {
            ok = parse_number(value, 0xFFFFFFFFu, options.option_write_ms);
            option_ms_given = true;
        } else if (option == "--startup-ms") {
            ok = parse_number(value, 0xFFFFFFFFu, options.startup_ms);
            startup_ms_given = true;
        } else if (option == "--unique-id") {
            ok = parse_unique_id(value, options.unique_id);
        } else if (option == "--part") {
            if (std::strcmp(value, "list") == 0) {
                options.list_parts = true;
                continue;
            }
            part = find_part(value);
            if (part == nullptr) {
                error = "unknown part '" + std::string(value) + "' (--part list shows them)";
                return false;
            }
            apply_part(*part, options);
        } else {
            error = "unknown option '" + option + "'";
            return false;
        }
        if (!has_value) {
            error = "missing value after " + option;
            return false;
        }
        if (!ok) {
            error = "bad value '" + std::string(value) + "' for " + option;
            return false;
        }
    }
    if (!options.rfc2217 && (options.wiring != 0 || options.no_control_lines)) {
        error = "--wiring and --no-control-lines need --rfc2217: a pseudo-terminal has no control lines";
        return false;
    }
    if (options.echo_collides && !options.echo) {
        error = "--echo-collision needs --echo";
        return false;
    }
    if (max_timings && part == nullptr) {
        error = "--max-timings needs --part";
        return false;
    }
    if (part != nullptr) {
        if (!erase_ms_given) {
            options.erase_ms = pick(part->mass_erase, max_timings);
        }
        options.bank_erase_ms = pick(part->bank_erase, max_timings);
        for (const UnitErase& unit : part->unit_erase) {
            options.unit_erase_ms.push_back({unit.size, pick(unit.time, max_timings)});
        }
        if (!option_ms_given) {
            options.option_write_ms = pick(part->option_write, max_timings);
        }
        if (!startup_ms_given) {
            options.startup_ms = part->startup_ms;
        }
    }
    if ((part != nullptr || loader_id != 0) &&
        !apply_loader(static_cast<std::uint8_t>(loader_id), ram_size_given, options, error)) {
        return false;
    }
    if (!fill_given) {
        options.fill = options.erased;
    }
    if (options.faults.no_erase) {
        std::erase_if(options.commands,
                      [](std::uint8_t code) { return code == kErase || code == kExtendedErase; });
    }
    return check_layout(options, error);
}
