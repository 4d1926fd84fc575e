// The family matrix: the real tool against every device profile of
// vantrel-sim, with the part's typical timings. Each part is written, read
// back and compared, locked (a read is then refused), unlocked (which
// erases it; the WB55's reading stays refused until a power cycle) and
// written again; a part smaller than the tool's 1 MiB image
// refuses an image larger than its flash. Then the waits that matter most:
// a 25 s mass erase, the slowest part at its datasheet maximum, and a device
// that falls silent while it erases, which must never be locked.
//
// With -e, on every part the tool's table knows: a boot loader at the flash
// base and data in the last unit survive an application written between
// them (read back); an image with gaps sends none of the blocks between its
// pieces (event log). On every part: an image one block larger than the
// flash, and a product ID the table does not know, are refused before any
// erase. Then -e on the layouts that only it plays (the F42x/43x with 2 MiB
// and with 1 MiB in both DB1M states, the H743 with 1 MiB, a 16 KiB C011),
// the L0's neighbour page, and a request refused part-way.

#include "tests/e2e/family_matrix.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "chip/parts.h"

namespace {

constexpr unsigned kFlash = 0x08000000;
constexpr unsigned kImageLimit = 0x100000;   // the tool's flash image

constexpr unsigned KiB = 1024;

struct UnitRun {
    unsigned count;
    unsigned size;
};

struct Family {
    const char* part;
    unsigned flash_size;
    bool slow_erase;    // a mass erase past two seconds: dots while it runs
    bool slow_unlock;   // the same for the erase inside READOUT UNPROTECT
    std::uint8_t erased;
    // For -e, as the reference manuals lay the flash out: the product ID,
    // the erase units of one bank (of the whole flash where there is one)
    // and the bank size.
    unsigned product_id;
    std::vector<UnitRun> units;
    unsigned bank_size;
    // A G07x/08x: under readout protection its boot loader's ID byte cannot
    // be read, so it counts as V11.3, which a reset strands on an empty
    // flash (AN2606): -u leaves it in its boot loader, with a line.
    bool unlock_stays = false;
};

// Mass erases: F4 16 s, F7 32 s, H7 8.8 s, L0 4.9 s and L1 6.7 s (page by
// page); the others some tens of milliseconds. L0 and L1 flash erases to
// 0x00, the others' to 0xFF.
const Family kFamilies[] = {
    {"F0", 0x10000, false, false, 0xFF, 0x440, {{64, 1 * KiB}}, 0},
    {"F1", 0x20000, false, false, 0xFF, 0x410, {{128, 1 * KiB}}, 0},
    {"F1XL", 0x100000, false, false, 0xFF, 0x430, {{256, 2 * KiB}}, 512 * KiB},
    {"F3", 0x40000, false, false, 0xFF, 0x422, {{128, 2 * KiB}}, 0},
    {"F4", 0x100000, true, true, 0xFF, 0x413, {{4, 16 * KiB}, {1, 64 * KiB}, {7, 128 * KiB}}, 0},
    {"F7", 0x200000, true, true, 0xFF, 0x451, {{4, 32 * KiB}, {1, 128 * KiB}, {7, 256 * KiB}}, 0},
    {"G0", 0x20000, false, false, 0xFF, 0x460, {{64, 2 * KiB}}, 0, true},
    {"G4", 0x80000, false, false, 0xFF, 0x469, {{128, 2 * KiB}}, 256 * KiB},
    {"L0", 0x30000, true, true, 0x00, 0x447, {{768, 128}}, 96 * KiB},
    {"L1", 0x80000, true, true, 0x00, 0x437, {{1024, 256}}, 256 * KiB},
    {"L4", 0x100000, false, false, 0xFF, 0x415, {{256, 2 * KiB}}, 512 * KiB},
    {"H7", 0x200000, true, true, 0xFF, 0x450, {{8, 128 * KiB}}, 1024 * KiB},
    {"WB", 0x100000, false, false, 0xFF, 0x495, {{256, 4 * KiB}}, 0},
};

const Bytes kApp = pattern(0x1100, 21);

// What -i says of each profile: the part the product ID names, its flash
// and layout, and its option bytes.
struct ShownDevice {
    const char* part;
    const char* loader;   // the boot loader's version line
    const char* product;
    const char* flash;
    const char* options;
    // -i's write protection line.
    const char* write_protection = "not known for this part";
    // -i's option field lines, where the table knows the part's fields.
    const char* option_fields = nullptr;
};

const ShownDevice kShownDevices[] = {
    {"F0", "Boot loader V2.1 (ID 0x21), protocol 3.1", "0x440: STM32F05x/F030x8",
     "64 KiB at 0x08000000, 64 x 1 KiB pages", "0x1ffff800-0x1ffff80f", "none",
     "Option fields: RDP level 0 (0xAA), WDG_SW=1, nRST_STOP=1, nRST_STDBY=1, nBOOT1=1, VDDA_MONITOR=1, "
     "RAM_PARITY_CHECK=1, Data0=0xFF, Data1=0xFF.\n"},
    {"F1", "Boot loader: the STM32F10x medium-density keeps no ID byte of its version; protocol 2.2",
     "0x410: STM32F10x medium-density", "128 KiB at 0x08000000, 128 x 1 KiB pages", "0x1ffff800-0x1ffff80f", "none",
     "Option fields: RDP level 0 (0xA5), IWDG_SW=1, nRST_STOP=1, nRST_STDBY=1, Data0=0xFF, Data1=0xFF.\n"},
    {"F1XL", "Boot loader V2.1 (ID 0x21), protocol 3.0", "0x430: STM32F10x XL-density",
     "1024 KiB at 0x08000000, 512 x 2 KiB pages in 2 banks", "0x1ffff800-0x1ffff80f", "none",
     "Option fields: RDP level 0 (0xA5), IWDG_SW=1, nRST_STOP=1, nRST_STDBY=1, Data0=0xFF, Data1=0xFF, BFB2=1.\n"},
    {"F3", "Boot loader V4.1 (ID 0x41), protocol 3.1", "0x422: STM32F302xB(C)/303xB(C)/358",
     "256 KiB at 0x08000000, 128 x 2 KiB pages", "0x1ffff800-0x1ffff80f", "none",
     "Option fields: RDP level 0 (0xAA), WDG_SW=1, nRST_STOP=1, nRST_STDBY=1, nBOOT1=1, VDDA_MONITOR=1, SRAM_PE=1, "
     "Data0=0xFF, Data1=0xFF.\n"},
    {"F4", "Boot loader V9.1 (ID 0x91), protocol 3.1", "0x413: STM32F40x/41x",
     "1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors", "0x1fffc000-0x1fffc00f", "none",
     kF4OptionFields},
    {"F7", "Boot loader V9.3 (ID 0x93), protocol 3.1", "0x451: STM32F76x/77x",
     "2048 KiB at 0x08000000, 4 x 32 KiB, 1 x 128 KiB, 7 x 256 KiB sectors", "0x1fff0000-0x1fff001f"},
    {"G0", "Boot loader V11.4 (ID 0xB4), protocol 3.1", "0x460: STM32G07x/08x",
     "128 KiB at 0x08000000, 64 x 2 KiB pages", "0x1fff7800-0x1fff787f", "none",
     "Option fields: RDP level 0 (0xAA), nRST_STOP=1, nRST_STDBY=1, IWDG_SW=1, IWDG_STOP=1, IWDG_STDBY=1, "
     "WWDG_SW=1, RAM_PARITY_CHECK=1, nBOOT_SEL=1, nBOOT1=1, nBOOT0=1.\n"
     "The BOOT0 pin is ignored (nBOOT_SEL=1), and with nBOOT0=1 a reset starts the boot loader only while the "
     "flash is empty: --option=nBOOT_SEL=0 gives the pin back.\n"},
    {"G4", "Boot loader V13.5 (ID 0xD5), protocol 3.1", "0x469: STM32G47x/48x",
     "512 KiB at 0x08000000, 256 x 2 KiB pages in 2 banks", "0x1fff7800-0x1fff782f",
     "none",
     "Option fields: RDP level 0 (0xAA), BOR_LEV=0, nRST_STOP=1, nRST_STDBY=1, nRST_SHDW=1, IWDG_SW=1, IWDG_STOP=1, "
     "IWDG_STDBY=1, WWDG_SW=1, BFB2=0, DBANK=1, nBOOT1=1, SRAM_PE=1, CCMSRAM_RST=1, nSWBOOT0=1, nBOOT0=1, "
     "NRST_MODE=3, IRH_EN=1.\n"},
    {"L0", "Boot loader V4.1 (ID 0x41), protocol 3.1", "0x447: STM32L07x/08x",
     "192 KiB at 0x08000000, 1536 x 128 B pages in 2 banks", "0x1ff80000-0x1ff8001f"},
    {"L1", "Boot loader V4.0 (ID 0x40), protocol 3.1", "0x437: STM32L1xxxE",
     "512 KiB at 0x08000000, 2048 x 256 B pages in 2 banks", "0x1ff80000-0x1ff80087"},
    {"L4", "Boot loader V9.2 (ID 0x92), protocol 3.1", "0x415: STM32L47x/48x",
     "1024 KiB at 0x08000000, 512 x 2 KiB pages in 2 banks", "0x1fff7800-0x1fff7827"},
    {"H7", "Boot loader V9.2 (ID 0x92), protocol 3.1", "0x450: STM32H74x/75x",
     "2048 KiB at 0x08000000, 16 x 128 KiB sectors in 2 banks", "0x5200201c-0x5200203f"},
    {"WB", "Boot loader V13.5 (ID 0xD5), protocol 3.2", "0x495: STM32WB5x/3x",
     "1024 KiB at 0x08000000, 256 x 4 KiB pages", "0x1fff8000-0x1fff807f"},
};

// Every profile's unique ID (vantrel-sim: 01 02 ... 0C from its address on).
constexpr const char* kSimulatedUid = "Unique device ID: 0C0B0A090807060504030201.\n";

// -i alone: the lines, the reset to run, and nothing erased or written.
Case shows_device(const ShownDevice& shown)
{
    return {.name = std::string(shown.part) + "_shown_by_i",
            .side = Side::native_only,
            .sim_options = {"--part", shown.part},
            .runs = {{.args = {"-p<port>", "-i"},
                      .err = std::string(kBootOk) + "<commands>\nProduct ID " + shown.product + ".\n" +
                             shown.loader + ".\nFlash: " + shown.flash + ".\nOption bytes: " + shown.options +
                             ".\n" + kSimulatedUid + "Reading is allowed: readout protection is not set.\n" +
                             "Write protection: " + shown.write_protection + ".\n" +
                             (shown.option_fields != nullptr ? shown.option_fields : "")}},
            .events = {.in_order = {"cmd 0x02", "read"}, .never = {"cmd 0x31", "cmd 0x43", "cmd 0x44"}}};
}

// The write's line where the simulator does not play the option bytes the
// part's write protection lies in (as -i's line says): their READ MEMORY
// goes unanswered, and the write goes on.
std::string bits_unread(const Family& family)
{
    for (const ShownDevice& shown : kShownDevices)
        if (std::string(shown.part) == family.part && std::string(shown.write_protection).starts_with("not read"))
            return std::string("Write protection: ") + shown.write_protection + ".\n";
    return "";
}

std::string erasing(bool slow)
{
    return std::string("Erasing flash memory...") + (slow ? "<dots>" : "") + kOk;
}

std::string write_app(const Family& family)
{
    return loading("app.hex") + program_range(kFlash + 0x10FF) + kBootOk + bits_unread(family) +
           erasing(family.slow_erase) + writing(kFlash, kFlash + 0x10FF) + dots(2) + kOk;
}

std::string read_app_ok()
{
    return std::string(kBootOk) + reading(kFlash, kFlash + 0x10FF) + dots(2) + kOk;
}

Case round_trip(const Family& family)
{
    const std::vector<std::string> read_app = {"-p<port>", "-r0x08000000:0x1100"};
    const Run refused_read = {.args = read_app,
                              .status = 3,
                              .err = std::string(kBootOk) + reading(kFlash, kFlash + 0x10FF) + "." + kFailed +
                                     kProtectedHint};
    Case c{.name = family.part,
           .side = Side::native_only,
           .sim_options = {"--part", family.part},
           .files = {{"work/app.hex", intel_hex(kFlash, kApp)}},
           .runs = {{.args = {"-p<port>", "app.hex"}, .err = write_app(family), .wait_dots = true},
                    {.args = read_app, .err = read_app_ok(), .out = intel_hex(kFlash, kApp)},
                    {.args = {"-p<port>", "-l"}, .err = std::string(kBootOk) + "Lock device..." + kOk},
                    refused_read,
                    {.args = {"-p<port>", "-u"},
                     .err = std::string(kBootOk) + "Unlock device..." + (family.slow_unlock ? "<dots>" : "") +
                            kOk +
                            (family.unlock_stays ? "The device stays in its boot loader: on this part a reset "
                                                   "while the flash is empty does not start it again (AN2606).\n"
                                                 : ""),
                     .wait_dots = true}},
           .events = {.in_order = {"erase mass", "write 0x08000000 256", "protect", "nack protected",
                                   "unprotect", "erase mass", "write 0x08000000 256"},
                      .never = {"overrun", "nack address"}}};
    if (!bits_unread(family).empty())
        c.events.never = {"overrun"};
    // The WB55's boot loader (V13.5) resets without reloading its option
    // bytes after READOUT UNPROTECT: the flash is erased, but reading stays
    // refused until a power cycle, which the runs here do not make.
    if (std::string(family.part) == "WB") {
        c.runs.push_back(refused_read);
        c.events.in_order = {"erase mass", "write 0x08000000 256", "protect", "nack protected", "unprotect",
                             "nack protected"};
        return c;
    }
    c.runs.push_back({.args = read_app, .err = read_app_ok(), .out = intel_hex(kFlash, filled(0x1100, family.erased))});
    c.runs.push_back({.args = {"-p<port>", "app.hex"}, .err = write_app(family), .wait_dots = true});
    c.runs.push_back({.args = read_app, .err = read_app_ok(), .out = intel_hex(kFlash, kApp)});
    return c;
}

// One block more than the flash holds: the write stops at it with 3.
Case too_large(const Family& family)
{
    const unsigned high = kFlash + family.flash_size + 0xFF;
    return {.name = std::string(family.part) + "_image_larger_than_flash",
            .side = Side::native_only,
            .sim_options = {"--part", family.part},
            .files = {{"work/big.hex", intel_hex(kFlash, pattern(family.flash_size + 0x100, 22))}},
            .runs = {{.args = {"-p<port>", "big.hex"},
                      .status = 3,
                      .err = loading("big.hex") + program_range(high) + kBootOk + bits_unread(family) +
                             erasing(family.slow_erase) +
                             writing(kFlash, high) + dots(family.flash_size / 4096 + 1) + kFailed +
                             stopped_at(kFlash + family.flash_size),
                      .wait_dots = true}},
            .events = {.in_order = {"erase mass", "nack address"}}};
}

// -e. The matrix's own reading of each part's erase units: where the unit
// that holds an address starts, and its size.
struct Unit {
    unsigned address;
    unsigned size;
};

Unit unit_at(const Family& family, unsigned address)
{
    unsigned offset = address - kFlash;
    unsigned bank_start = 0;
    if (family.bank_size != 0 && offset >= family.bank_size) {
        bank_start = family.bank_size;
        offset -= family.bank_size;
    }
    unsigned start = 0;
    for (const UnitRun& run : family.units) {
        if (offset < start + run.count * run.size) {
            const unsigned k = (offset - start) / run.size;
            return {kFlash + bank_start + start + k * run.size, run.size};
        }
        start += run.count * run.size;
    }
    return {0, 0};
}

std::string hex32(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string loaded_range(unsigned low, unsigned high)
{
    return "Loaded program address range is " + hex32(low) + "-" + hex32(high) + ".\n";
}

// -e's WRITE MEMORY blocks: 256 bytes, or a page where pages are smaller.
unsigned block_size(const Family& family)
{
    unsigned size = 0x100;
    for (const UnitRun& run : family.units)
        size = std::min(size, run.size);
    return size;
}

// The step line for the units that hold a byte of the pieces (address,
// size) given: each run of adjacent units, or past three runs the first,
// an ellipsis and the last.
std::string erasing_units(const Family& family, const std::vector<std::pair<unsigned, unsigned>>& pieces)
{
    std::set<std::pair<unsigned, unsigned>> units;
    for (const auto& [address, size] : pieces) {
        for (unsigned at = address; at < address + size;) {
            const Unit unit = unit_at(family, at);
            units.insert({unit.address, unit.address + unit.size - 1});
            at = unit.address + unit.size;
        }
    }
    std::vector<std::pair<unsigned, unsigned>> runs;
    for (const auto& [low, high] : units) {
        if (!runs.empty() && runs.back().second + 1 == low)
            runs.back().second = high;
        else
            runs.push_back({low, high});
    }
    std::string named;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs.size() > 3 && i != 0 && i != runs.size() - 1) {
            if (i == 1)
                named += ", ...";
            continue;
        }
        named += (i == 0 ? "" : ", ") + hex32(runs[i].first) + "-" + hex32(runs[i].second);
    }
    const unsigned unit_size = units.begin()->second - units.begin()->first + 1;
    const char* noun = unit_size >= 16 * KiB ? "sector" : "page";
    return "Erasing flash memory " + named + " (" + std::to_string(units.size()) + " " + noun +
           (units.size() == 1 ? "" : "s") + ")...<dots>" + kOk;
}

// What the tool's table says of bank 2: -e erases there only where a
// document gives the boot loader's numbers.
bool bank2_erasable(const Family& family)
{
    const Part* part = find_part(static_cast<std::uint16_t>(family.product_id));
    return family.bank_size == 0 || part->bank2 == Bank2Numbering::numbered;
}

std::string not_in_table(unsigned product_id)
{
    char text[160];
    std::snprintf(
        text, sizeof text,
        "Product ID 0x%03X is not in vantrel's parts table, and -e needs the part's pages or sectors: "
        "nothing was erased.\n",
        product_id);
    return text;
}

const Bytes kBootLoader = pattern(0x100, 31);
const Bytes kData = pattern(0x100, 32);
const Bytes kProgram = pattern(0x2F0, 33);

// A boot loader at the flash base and data in the last unit, then an
// application with -e in the unit after the boot loader's (past its block,
// where pages are smaller than one): both survive, read back. Where -e may
// not erase bank 2, the first two go in with the default write, and -e
// refuses the data.
Case keeps_what_lies_around(const Family& family)
{
    const unsigned flash_end = kFlash + family.flash_size;
    const unsigned data_at = flash_end - 0x100;
    const unsigned app_at =
        std::max(unit_at(family, kFlash).address + unit_at(family, kFlash).size, kFlash + 0x100);
    const unsigned app_high = app_at + static_cast<unsigned>(kProgram.size()) - 1;
    Case c{.name = std::string(family.part) + "_e_keeps_what_lies_around",
           .side = Side::native_only,
           .sim_options = {"--part", family.part},
           .files = {{"work/boot.hex", intel_hex(kFlash, kBootLoader)},
                     {"work/data.hex", intel_hex(data_at, kData)},
                     {"work/app.hex", intel_hex(app_at, kProgram)}}};
    const std::string loads = loading("boot.hex") + loading("data.hex") + loaded_range(kFlash, flash_end - 1);
    if (bank2_erasable(family)) {
        c.runs.push_back({.args = {"-p<port>", "-e", "boot.hex", "data.hex"},
                          .err = loads + kBootOk + bits_unread(family) +
                                 erasing_units(family, {{kFlash, 0x100}, {data_at, 0x100}}) +
                                 writing(kFlash, flash_end - 1) + dots(1) + kOk,
                          .wait_dots = true});
        c.events.never = {"erase mass"};
    } else {
        c.runs.push_back({.args = {"-p<port>", "boot.hex", "data.hex"},
                          .err = loads + kBootOk + bits_unread(family) + erasing(family.slow_erase) +
                                 writing(kFlash, flash_end - 1) + dots(family.flash_size / 4096) + kOk,
                          .wait_dots = true});
        c.runs.push_back(
            {.args = {"-p<port>", "-e", "data.hex"},
             .status = 4,
             .err = loading("data.hex") + loaded_range(data_at, flash_end - 1) + kBootOk +
                    "-e does not erase at " + hex32(data_at) +
                    ": no document says how the boot loader numbers the pages or sectors of bank "
                    "2. Nothing was erased.\n"});
    }
    c.runs.push_back({.args = {"-p<port>", "-e", "app.hex"},
                      .err = loading("app.hex") + loaded_range(app_at, app_high) + kBootOk + bits_unread(family) +
                             erasing_units(family, {{app_at, static_cast<unsigned>(kProgram.size())}}) +
                             writing(app_at, (app_high | (block_size(family) - 1))) + dots(1) + kOk,
                      .wait_dots = true});
    // Between the boot loader and the application: as erased, or as the
    // default write sent the gap, 0x00.
    const std::uint8_t gap = bank2_erasable(family) ? family.erased : 0x00;
    Bytes front = kBootLoader + filled(app_at - kFlash - 0x100, gap) + kProgram;
    const unsigned count = static_cast<unsigned>(front.size());
    c.runs.push_back({.args = {"-p<port>", "-r0x08000000:" + std::to_string(count)},
                      .err = std::string(kBootOk) + reading(kFlash, kFlash + count - 1) +
                             dots((count - 1) / 4096 + 1) + kOk,
                      .out = intel_hex(kFlash, front)});
    c.runs.push_back({.args = {"-p<port>", "-r" + hex32(data_at) + ":256"},
                      .err = std::string(kBootOk) + reading(data_at, flash_end - 1) + dots(1) + kOk,
                      .out = intel_hex(data_at, kData)});
    char app_write[40];
    std::snprintf(app_write, sizeof app_write, "write 0x%08X %u", app_at, block_size(family));
    c.events.in_order = {app_write};
    return c;
}

// Two pieces with untouched blocks between them: those are never sent.
Case sends_only_loaded_blocks(const Family& family)
{
    const unsigned low = kFlash + 0x100;
    const unsigned high_piece = low + 0x300;
    char event_low[40];
    char event_high[40];
    char gap_1[40];
    char gap_2[40];
    const unsigned block = block_size(family);
    std::snprintf(event_low, sizeof event_low, "write 0x%08X %u", low, block);
    std::snprintf(event_high, sizeof event_high, "write 0x%08X %u", high_piece, block);
    std::snprintf(gap_1, sizeof gap_1, "write 0x%08X", low + 0x100);
    std::snprintf(gap_2, sizeof gap_2, "write 0x%08X", low + 0x200);
    return {.name = std::string(family.part) + "_e_sends_only_loaded_blocks",
            .side = Side::native_only,
            .sim_options = {"--part", family.part},
            .files = {{"work/gaps.hex",
                       intel_hex(low, pattern(0x40, 34)) + intel_hex(high_piece, pattern(0x10, 35))}},
            .runs = {{.args = {"-p<port>", "-e", "-v", "gaps.hex"},
                      .err = loading("gaps.hex") + loaded_range(low, high_piece + 0xF) + kBootOk +
                             bits_unread(family) + erasing_units(family, {{low, 0x40}, {high_piece, 0x10}}) +
                             writing(low, high_piece + block - 1) + dots(1) + kOk +
                             verifying(low, high_piece + block - 1) + dots(1) + kOk,
                      .wait_dots = true}},
            .events = {.in_order = {event_low, event_high}, .never = {gap_1, gap_2, "erase mass"}}};
}

// One block more than the part holds: refused with 2 before anything is
// erased; past the tool's 2 MiB, before the port is opened.
Case e_refuses_too_large(const Family& family)
{
    const unsigned end = kFlash + family.flash_size;
    const Part* part = find_part(static_cast<std::uint16_t>(family.product_id));
    std::string refusal;
    int status = 2;
    if (family.flash_size == 2048 * KiB) {
        refusal = "Data at " + hex32(end) + "-" + hex32(end + 0xFF) +
                  " lie in flash above the first 2 MiB, which is all that is written.\n";
    } else {
        refusal = program_range(end + 0xFF) + kBootOk;
        if (part == nullptr) {
            refusal += not_in_table(family.product_id);
            status = 4;
        } else {
            char text[400];
            std::snprintf(
                text, sizeof text,
                "Data at 0x%08x-0x%08x lie beyond the flash of the %s, %u KiB at 0x08000000-0x%08x: "
                "nothing was erased.\n"
                "The size is the one the device reports (its product ID 0x%03X%s); a clone that holds "
                "more is taken at its word.\n",
                end, end + 0xFF, part->name, family.flash_size / KiB, end - 1, family.product_id,
                part->flash_size_register != 0 ? " and flash-size register" : "");
            refusal += text;
        }
    }
    return {.name = std::string(family.part) + "_e_image_larger_than_flash",
            .side = Side::native_only,
            .sim_options = {"--part", family.part},
            .files = {{"work/big.hex", intel_hex(kFlash, pattern(family.flash_size + 0x100, 36))}},
            .runs = {{.args = {"-p<port>", "-e", "big.hex"},
                      .status = status,
                      .err = loading("big.hex") + refusal}},
            .events = {.never = {"erase", "write"}}};
}

Case e_refuses_unknown_product(const Family& family)
{
    return {
        .name = std::string(family.part) + "_e_unknown_product_id",
        .side = Side::native_only,
        .sim_options = {"--part", family.part, "--product-id", "0x999"},
        .files = {{"work/app.hex", intel_hex(kFlash, kBootLoader)}},
        .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                  .status = 4,
                  .err = loading("app.hex") + program_range(kFlash + 0xFF) + kBootOk + not_in_table(0x999)}},
        .events = {.never = {"erase", "write"}}};
}

// The layouts that only -e's cases play, since a mass erase of their size
// takes the simulator as long as the part: the F42x/43x with 2 MiB, and
// with 1 MiB in either DB1M state, the H743 with 1 MiB (bank 2 apart at
// 0x08100000) and a 16 KiB C011.
Case e_on_layout(const char* name, const char* part, const std::string& load, unsigned high, int status,
                 const std::string& outcome, std::vector<std::string> events, std::vector<std::string> never)
{
    return {.name = std::string(name),
            .side = Side::native_only,
            .sim_options = {"--part", part},
            .files = {{"work/app.hex", load}},
            .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                      .status = status,
                      .err = loading("app.hex") + program_range(high) + kBootOk + outcome,
                      .wait_dots = true}},
            .events = {.in_order = std::move(events), .never = std::move(never)}};
}

void add_layout_cases(std::vector<Case>& cases)
{
    const std::string bank2 = ": no document says how the boot loader numbers the pages or sectors of bank 2. "
                              "Nothing was erased.\n";
    // The top of the F429's bank 1: sector 11 alone; bank 2 refused.
    cases.push_back(e_on_layout("F429_e_top_of_bank_1", "F429",
                                intel_hex(kFlash, kBootLoader) + intel_hex(0x080FFF00, kData), 0x080FFFFF, 0,
                                "Erasing flash memory 0x08000000-0x08003fff, 0x080e0000-0x080fffff "
                                "(2 sectors)...<dots>" + std::string(kOk) + writing(kFlash, 0x080FFFFF) +
                                    dots(1) + kOk,
                                {"erased 0 0x08000000 16384", "erased 11 0x080E0000 131072"},
                                {"erase mass", "erased 12"}));
    cases.push_back(e_on_layout("F429_e_bank_2_refused", "F429",
                                intel_hex(kFlash, kBootLoader) + intel_hex(0x08100000, kData), 0x081000FF, 4,
                                "-e does not erase at 0x08100000" + bank2, {}, {"erase", "write"}));
    // DB1M clear: one bank of sectors 0-11, its upper half as bank 1's.
    cases.push_back(e_on_layout("F427_db1m_clear_e_sector_11", "F427",
                                intel_hex(kFlash, kBootLoader) + intel_hex(0x080E0000, kData), 0x080E00FF, 0,
                                "Erasing flash memory 0x08000000-0x08003fff, 0x080e0000-0x080fffff "
                                "(2 sectors)...<dots>" + std::string(kOk) + writing(kFlash, 0x080E00FF) +
                                    dots(2) + kOk,
                                {"erased 0 0x08000000 16384", "erased 11 0x080E0000 131072"}, {"erase mass"}));
    // DB1M set: the upper half is bank 2.
    cases.push_back(e_on_layout("F427_db1m_set_e_bank_2_refused", "F427DB",
                                intel_hex(kFlash, kBootLoader) + intel_hex(0x08080000, kData), 0x080800FF, 4,
                                "-e does not erase at 0x08080000" + bank2, {}, {"erase", "write"}));
    // The H743 with 1 MiB: nothing between the banks.
    cases.push_back(e_on_layout("H743G_e_between_the_banks_refused", "H743G",
                                intel_hex(kFlash, kBootLoader) + intel_hex(0x08080000, kData), 0x080800FF, 2,
                                "Data at 0x08080000-0x080800ff lie between the banks of the STM32H74x/75x, where "
                                "it has no flash (512 KiB at 0x08000000-0x0807ffff and 512 KiB at "
                                "0x08100000-0x0817ffff): nothing was erased.\n",
                                {}, {"erase", "write"}));
    cases.push_back({.name = "H743G_shown_by_i",
                     .side = Side::native_only,
                     .sim_options = {"--part", "H743G"},
                     .runs = {{.args = {"-p<port>", "-i"},
                               .err = std::string(kBootOk) +
                                      "<commands>\nProduct ID 0x450: STM32H74x/75x.\n"
                                      "Boot loader V9.2 (ID 0x92), protocol 3.1.\n"
                                      "Flash: 1024 KiB at 0x08000000-0x0807ffff and 0x08100000-0x0817ffff, "
                                      "8 x 128 KiB sectors in 2 banks.\n"
                                      "Option bytes: 0x5200201c-0x5200203f.\n" +
                                      kSimulatedUid + "Reading is allowed: readout protection is not set.\n"
                                          "Write protection: not known for this part.\n"}}});
    // The C011's size register at 0x1FFF75A0 gives 16 KiB: a 20 KiB image is refused, nothing erased.
    cases.push_back(e_on_layout("C011_e_fit_check", "C0", intel_hex(kFlash, pattern(20 * KiB, 37)), 0x08004FFF, 2,
                                "Data at 0x08004000-0x08004fff lie beyond the flash of the STM32C011xx, 16 KiB at "
                                "0x08000000-0x08003fff: nothing was erased.\n"
                                "The size is the one the device reports (its product ID 0x443 and flash-size "
                                "register); a clone that holds more is taken at its word.\n",
                                {}, {"erase", "write"}));

    // 128-byte pages: data in page 1 leave the vector table in page 0 as it was.
    const Bytes vectors = pattern(0x80, 38);
    const Bytes neighbour = pattern(0x80, 39);
    cases.push_back({.name = "L0_e_keeps_the_neighbour_page",
                     .side = Side::native_only,
                     .sim_options = {"--part", "L0"},
                     .files = {{"work/vectors.hex", intel_hex(kFlash, vectors)},
                               {"work/page1.hex", intel_hex(kFlash + 0x80, neighbour)}},
                     .runs = {{.args = {"-p<port>", "-e", "vectors.hex"},
                               .err = loading("vectors.hex") + program_range(kFlash + 0x7F) + kBootOk +
                                      "Erasing flash memory 0x08000000-0x0800007f (1 page)...<dots>" + kOk +
                                      writing(kFlash, kFlash + 0x7F) + dots(1) + kOk,
                               .wait_dots = true},
                              {.args = {"-p<port>", "-e", "-v", "page1.hex"},
                               .err = loading("page1.hex") + loaded_range(kFlash + 0x80, kFlash + 0xFF) +
                                      kBootOk + "Erasing flash memory 0x08000080-0x080000ff (1 page)...<dots>" +
                                      kOk + writing(kFlash + 0x80, kFlash + 0xFF) + dots(1) + kOk +
                                      verifying(kFlash + 0x80, kFlash + 0xFF) + dots(1) + kOk,
                               .wait_dots = true},
                              {.args = {"-p<port>", "-r0x08000000:256"},
                               .err = std::string(kBootOk) + reading(kFlash, kFlash + 0xFF) + dots(1) + kOk,
                               .out = intel_hex(kFlash, vectors + neighbour)}},
                     .events = {.in_order = {"erased 0 0x08000000 128", "write 0x08000000 128",
                                             "erased 1 0x08000080 128", "write 0x08000080 128"},
                                .never = {"erased 2 "}}});

    // A later request refused: what the earlier one erased is named, and
    // the refused one's sector too, and readout protection is not blamed.
    cases.push_back({.name = "F4_e_second_request_refused",
                     .side = Side::native_only,
                     .sim_options = {"--part", "F4", "--fault", "nack-at=erase-param:2"},
                     .files = {{"work/app.hex", intel_hex(kFlash, kBootLoader) + intel_hex(0x08008000, kData)}},
                     .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                               .status = 4,
                               .err = loading("app.hex") + program_range(0x080080FF) + kBootOk +
                                      "Erasing flash memory 0x08000000-0x08003fff, 0x08008000-0x0800bfff "
                                      "(2 sectors)...<dots>" + kFailed +
                                      "The boot loader refused to erase 0x08008000-0x0800bfff.\n"
                                      "0x08000000-0x08003fff, 0x08008000-0x0800bfff may have been erased; "
                                      "nothing was written.\n",
                               .wait_dots = true}},
                     .events = {.in_order = {"erased 0 0x08000000 16384"},
                                .never = {"cmd 0x82", "cmd 0x92", "write"}}});
}

}   // namespace

std::vector<Case> family_matrix_cases()
{
    std::vector<Case> cases;
    for (const Family& family : kFamilies) {
        cases.push_back(round_trip(family));
        if (family.flash_size < kImageLimit)
            cases.push_back(too_large(family));
        // -e wherever the tool's table knows the part; the refusals everywhere.
        if (find_part(static_cast<std::uint16_t>(family.product_id)) != nullptr) {
            cases.push_back(keeps_what_lies_around(family));
            cases.push_back(sends_only_loaded_blocks(family));
        }
        cases.push_back(e_refuses_too_large(family));
        cases.push_back(e_refuses_unknown_product(family));
    }
    for (const ShownDevice& shown : kShownDevices)
        cases.push_back(shows_device(shown));
    // F0 (RM0091 §4): WRP0 bit 0 and WRP1 bit 7, four 1 KiB pages each.
    ShownDevice f0 = kShownDevices[0];
    f0.write_protection = "pages 0-3, 60-63";
    Case f0_protected = shows_device(f0);
    f0_protected.name = "F0_protection_shown_by_i";
    f0_protected.sim_options = {"--part", "F0", "--write-protected", "0,15"};
    f0_protected.events.in_order = {"read 0x1FFFF808 4"};
    cases.push_back(f0_protected);
    add_layout_cases(cases);
    // An ID the table does not know is a number, and no failure.
    cases.push_back({.name = "unknown_product_id_shown_by_i",
                     .side = Side::native_only,
                     .sim_options = {"--product-id", "0x999"},
                     .runs = {{.args = {"-p<port>", "-i"},
                               .err = std::string(kBootOk) +
                                      "<commands>\nProduct ID 0x999, which the parts table does not know.\n"
                                      "Reading is allowed: readout protection is not set.\n"
                                      "Write protection: not known for this part.\n"}}});
    // Readout protection refuses the size register too: the largest size, and why.
    cases.push_back({.name = "protected_device_shown_by_i",
                     .side = Side::native_only,
                     .sim_options = {"--part", "F1", "--protected"},
                     .runs = {{.args = {"-p<port>", "-i"},
                               .err = std::string(kBootOk) +
                                      "<commands>\nProduct ID 0x410: STM32F10x medium-density.\n"
                                      "Boot loader: the STM32F10x medium-density keeps no ID byte of its "
                                      "version; protocol 2.2.\n"
                                      "Flash: up to 128 KiB at 0x08000000, 128 x 1 KiB pages.\n"
                                      "The size register at 0x1ffff7e0 could not be read: the size is the "
                                      "largest of the ID.\n"
                                      "Option bytes: 0x1ffff800-0x1ffff80f.\n"
                                      "Unique device ID: reading it was refused (readout protection).\n"
                                      "Reading is refused: readout protection is set.\n"
                                      "Write protection: not read, since readout protection refuses READ "
                                      "MEMORY.\n" +
                                      kOptionFieldsRefused}}});
    // A write and its read back.
    Case slow = round_trip(kFamilies[4]);
    slow.name = "F4_with_a_25_second_mass_erase";
    slow.sim_options = {"--part", "F4", "--erase-ms", "25000"};
    slow.runs.resize(2);
    slow.events.in_order = {"erase mass", "write 0x08000000 256", "read 0x08000000 256"};
    cases.push_back(slow);

    Case slowest = round_trip(kFamilies[5]);
    slowest.name = "F7_at_its_maximum_timings";
    slowest.sim_options = {"--part", "F7", "--max-timings"};
    slowest.runs.resize(2);
    slowest.events.in_order = slow.events.in_order;
    cases.push_back(slowest);

    // -e never falls back on the alternative erase, which would clear the
    // whole flash: a refused page erase ends the run with 4.
    const std::pair<const char*, std::string> refusals[] = {
        {"erase", kProtectedHint},
        {"erase-param", "The boot loader refused to erase 0x08004000-0x08007fff.\n"
                        "0x08004000-0x08007fff may have been erased; nothing was written.\n"}};
    for (const auto& [step, line] : refusals)
        cases.push_back(
            {.name = std::string("F4_e_refused_at_") + (step[5] == '\0' ? "command" : "parameter"),
             .side = Side::native_only,
             .sim_options = {"--part", "F4", "--fault", std::string("nack-at=") + step},
             .files = {{"work/app.hex", intel_hex(0x08004000, kProgram)}},
             .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                       .status = 4,
                       .err = loading("app.hex") + loaded_range(0x08004000, 0x080042EF) + kBootOk +
                              "Erasing flash memory 0x08004000-0x08007fff (1 sector)..." + kFailed + line}},
             .events = {.never = {"cmd 0x82", "cmd 0x92", "protect", "unprotect", "write"}}});

    // Silent from the mass-erase parameter on: the tool waits the erase out,
    // fails with 4 and never reaches for the readout protection.
    cases.push_back({.name = "F4_silent_during_the_erase",
                     .side = Side::native_only,
                     .sim_options = {"--part", "F4", "--fault", "silent-at=erase-param"},
                     .files = {{"work/app.hex", intel_hex(kFlash, kApp)}},
                     .runs = {{.args = {"-p<port>", "app.hex"},
                               .status = 4,
                               .err = loading("app.hex") + program_range(kFlash + 0x10FF) + kBootOk +
                                      "Erasing flash memory...<dots>" + kFailed +
                                      "The device did not answer for 80 s.\n",
                               .wait_dots = true}},
                     .events = {.in_order = {"cmd 0x44", "fault silent-at=erase-param:1"},
                                .never = {"cmd 0x82", "cmd 0x92", "protect", "unprotect"}}});
    return cases;
}
