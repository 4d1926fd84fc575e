// The family matrix: the real tool against every device profile of
// vantrel-sim, with the part's typical timings. Each part is written, read
// back and compared, locked (a read is then refused), unlocked (which
// erases it) and written again; a part smaller than the tool's 1 MiB image
// refuses an image larger than its flash. Then the waits that matter most:
// a 25 s mass erase, the slowest part at its datasheet maximum, and a device
// that falls silent while it erases, which must never be locked.

#include "tests/e2e/family_matrix.h"

namespace {

constexpr unsigned kFlash = 0x08000000;
constexpr unsigned kImageLimit = 0x100000;   // the tool's flash image

struct Family {
    const char* part;
    unsigned flash_size;
    bool slow_erase;    // a mass erase past two seconds: dots while it runs
    bool slow_unlock;   // the same for the erase inside READOUT UNPROTECT
    std::uint8_t erased = 0xFF;
};

// Mass erases: F4 16 s, F7 32 s, H7 8.8 s, L0 4.9 s and L1 6.7 s (page by
// page); the others some tens of milliseconds. L0 and L1 flash erases to
// 0x00, the others' to 0xFF.
const Family kFamilies[] = {
    {"F0", 0x10000, false, false},     {"F1", 0x20000, false, false},  {"F1XL", 0x100000, false, false},
    {"F3", 0x40000, false, false},     {"F4", 0x100000, true, true},   {"F7", 0x200000, true, true},
    {"G0", 0x20000, false, false},     {"G4", 0x80000, false, false},  {"L0", 0x30000, true, true, 0x00},
    {"L1", 0x80000, true, true, 0x00}, {"L4", 0x100000, false, false}, {"H7", 0x200000, true, true},
    {"WB", 0x100000, false, false},
};

const Bytes kApp = pattern(0x1100, 21);

// What -i says of each profile: the part the product ID names, its flash
// and layout, and its option bytes.
struct ShownDevice {
    const char* part;
    const char* product;
    const char* flash;
    const char* options;
};

const ShownDevice kShownDevices[] = {
    {"F0", "0x440: STM32F05x/F030x8", "64 KiB at 0x08000000, 64 × 1 KiB pages", "0x1ffff800-0x1ffff80f"},
    {"F1", "0x410: STM32F10x medium-density", "128 KiB at 0x08000000, 128 × 1 KiB pages",
     "0x1ffff800-0x1ffff80f"},
    {"F1XL", "0x430: STM32F10x XL-density", "1024 KiB at 0x08000000, 512 × 2 KiB pages in 2 banks",
     "0x1ffff800-0x1ffff80f"},
    {"F3", "0x422: STM32F302xB(C)/303xB(C)/358", "256 KiB at 0x08000000, 128 × 2 KiB pages",
     "0x1ffff800-0x1ffff80f"},
    {"F4", "0x413: STM32F40x/41x", "1024 KiB at 0x08000000, 4 × 16 KiB, 1 × 64 KiB, 7 × 128 KiB sectors",
     "0x1fffc000-0x1fffc00f"},
    {"F7", "0x451: STM32F76x/77x", "2048 KiB at 0x08000000, 4 × 32 KiB, 1 × 128 KiB, 7 × 256 KiB sectors",
     "0x1fff0000-0x1fff001f"},
    {"G0", "0x460: STM32G07x/08x", "128 KiB at 0x08000000, 64 × 2 KiB pages", "0x1fff7800-0x1fff787f"},
    {"G4", "0x469: STM32G47x/48x", "512 KiB at 0x08000000, 256 × 2 KiB pages in 2 banks",
     "0x1fff7800-0x1fff782f"},
    {"L0", "0x447: STM32L07x/08x", "192 KiB at 0x08000000, 1536 × 128 B pages in 2 banks",
     "0x1ff80000-0x1ff8001f"},
    {"L1", "0x437: STM32L1xxxE", "512 KiB at 0x08000000, 2048 × 256 B pages in 2 banks",
     "0x1ff80000-0x1ff8007f"},
    {"L4", "0x415: STM32L47x/48x", "1024 KiB at 0x08000000, 512 × 2 KiB pages in 2 banks",
     "0x1fff7800-0x1fff7827"},
    {"H7", "0x450: STM32H74x/75x", "2048 KiB at 0x08000000, 16 × 128 KiB sectors in 2 banks",
     "0x5200201c-0x5200203f"},
    {"WB", "0x495: STM32WB5x/3x", "1024 KiB at 0x08000000, 256 × 4 KiB pages", "0x1fff8000-0x1fff807f"},
};

// -i alone: the lines, the reset to run, and nothing erased or written.
Case shows_device(const ShownDevice& shown)
{
    return {.name = std::string(shown.part) + "_shown_by_i",
            .side = Side::native_only,
            .sim_options = {"--part", shown.part},
            .runs = {{.args = {"-p<port>", "-i"},
                      .err = std::string(kBootOk) + "<boot loader>\nProduct ID " + shown.product +
                             ".\nFlash: " + shown.flash + ".\nOption bytes: " + shown.options +
                             ".\nReading is allowed: readout protection is not set.\n"}},
            .events = {.in_order = {"cmd 0x02", "read"}, .never = {"cmd 0x31", "cmd 0x43", "cmd 0x44"}}};
}

std::string erasing(bool slow)
{
    return std::string("Erasing flash memory...") + (slow ? "<dots>" : "") + kOk;
}

std::string write_app(const Family& family)
{
    return loading("app.hex") + program_range(kFlash + 0x10FF) + kBootOk + erasing(family.slow_erase) +
           writing(kFlash, kFlash + 0x10FF) + dots(2) + kOk;
}

std::string read_app_ok()
{
    return std::string(kBootOk) + reading(kFlash, kFlash + 0x10FF) + dots(2) + kOk;
}

Case round_trip(const Family& family)
{
    const std::vector<std::string> read_app = {"-p<port>", "-r0x08000000:0x1100"};
    return {.name = family.part,
            .side = Side::native_only,
            .sim_options = {"--part", family.part},
            .files = {{"work/app.hex", intel_hex(kFlash, kApp)}},
            .runs = {{.args = {"-p<port>", "app.hex"}, .err = write_app(family), .wait_dots = true},
                     {.args = read_app, .err = read_app_ok(), .out = intel_hex(kFlash, kApp)},
                     {.args = {"-p<port>", "-l"}, .err = std::string(kBootOk) + "Lock device..." + kOk},
                     {.args = read_app,
                      .status = 3,
                      .err = std::string(kBootOk) + reading(kFlash, kFlash + 0x10FF) + "." + kFailed +
                             kProtectedHint},
                     {.args = {"-p<port>", "-u"},
                      .err = std::string(kBootOk) + "Unlock device..." +
                             (family.slow_unlock ? "<dots>" : "") + kOk,
                      .wait_dots = true},
                     {.args = read_app,
                      .err = read_app_ok(),
                      .out = intel_hex(kFlash, filled(0x1100, family.erased))},
                     {.args = {"-p<port>", "app.hex"}, .err = write_app(family), .wait_dots = true},
                     {.args = read_app, .err = read_app_ok(), .out = intel_hex(kFlash, kApp)}},
            .events = {.in_order = {"erase mass", "write 0x08000000 256", "protect", "nack protected",
                                    "unprotect", "erase mass", "write 0x08000000 256"},
                       .never = {"overrun", "nack address"}}};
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
                      .err = loading("big.hex") + program_range(high) + kBootOk + erasing(family.slow_erase) +
                             writing(kFlash, high) + dots(family.flash_size / 4096 + 1) + kFailed +
                             stopped_at(kFlash + family.flash_size),
                      .wait_dots = true}},
            .events = {.in_order = {"erase mass", "nack address"}}};
}

}   // namespace

std::vector<Case> family_matrix_cases()
{
    std::vector<Case> cases;
    for (const Family& family : kFamilies) {
        cases.push_back(round_trip(family));
        if (family.flash_size < kImageLimit)
            cases.push_back(too_large(family));
    }
    for (const ShownDevice& shown : kShownDevices)
        cases.push_back(shows_device(shown));
    // An ID the table does not know is a number, and no failure.
    cases.push_back(
        {.name = "unknown_product_id_shown_by_i",
         .side = Side::native_only,
         .sim_options = {"--product-id", "0x999"},
         .runs = {{.args = {"-p<port>", "-i"},
                   .err = std::string(kBootOk) +
                          "<boot loader>\nProduct ID 0x999, which the parts table does not know.\n"
                          "Reading is allowed: readout protection is not set.\n"}}});
    // Readout protection refuses the size register too: the largest size, and why.
    cases.push_back({.name = "protected_device_shown_by_i",
                     .side = Side::native_only,
                     .sim_options = {"--part", "F1", "--protected"},
                     .runs = {{.args = {"-p<port>", "-i"},
                               .err = std::string(kBootOk) +
                                      "<boot loader>\nProduct ID 0x410: STM32F10x medium-density.\n"
                                      "Flash: up to 128 KiB at 0x08000000, 128 × 1 KiB pages.\n"
                                      "The size register at 0x1ffff7e0 could not be read: the size is the "
                                      "largest of the ID.\n"
                                      "Option bytes: 0x1ffff800-0x1ffff80f.\n"
                                      "Reading is refused: readout protection is set.\n"}}});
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

    // Silent from the mass-erase parameter on: the tool waits the erase out,
    // fails with 4 and never reaches for the readout protection.
    cases.push_back({.name = "F4_silent_during_the_erase",
                     .side = Side::native_only,
                     .sim_options = {"--part", "F4", "--fault", "silent-at=erase-param"},
                     .files = {{"work/app.hex", intel_hex(kFlash, kApp)}},
                     .runs = {{.args = {"-p<port>", "app.hex"},
                               .status = 4,
                               .err = loading("app.hex") + program_range(kFlash + 0x10FF) + kBootOk +
                                      "Erasing flash memory...<dots>" + kFailed,
                               .wait_dots = true}},
                     .events = {.in_order = {"cmd 0x44", "fault silent-at=erase-param:1"},
                                .never = {"cmd 0x82", "cmd 0x92", "protect", "unprotect"}}});
    return cases;
}
