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
