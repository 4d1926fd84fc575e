// A write into a write-protected unit, on every path: the boot loader
// acknowledges the erase and every block and keeps nothing (AN3155), and
// each of these runs used to end with 0. The write's samples, or -v, find
// the unit, and the run ends with 3 and the line that names it.

#include "tests/e2e/cases.h"

namespace {

constexpr unsigned kFlash = 0x08000000;

// Sector 0 and the first block of sector 1 of an F4.
const Bytes kTwoSectors = pattern(0x4100, 31);
const std::string kLoaded = loading("app.hex") + program_range(0x080040FF);
const std::string kSectorOneDropped =
    "Sector 1 at 0x08004000 does not hold what was written to it: it may be write-protected (-i shows the "
    "write protection, --write-unprotect removes it).\n";
// The F4 mass-erases nothing while a sector is protected (RM0090), and says
// nothing of it either.
const std::vector<std::string> kF4SectorOneProtected = {"--part", "F4", "--erase-ms", "0", "--write-protected",
                                                        "1"};

CaseFile app(const Bytes& bytes)
{
    return {"work/app.hex", intel_hex(kFlash, bytes)};
}

}   // namespace

std::vector<Case> confirm_cases()
{
    const std::string dropped_write = kLoaded + kBootOk + kEraseOk + writing(kFlash, 0x080040FF) + dots(5) +
                                      kFailed + kSectorOneDropped;
    return {
        {.name = "protected_sector_default_write",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 3, .err = dropped_write}},
         .events = {.in_order = {"erase mass", "write-ignored 0x08004000", "read 0x08004000 8"}}},
        // -v reads everything back, and names the sector by the part's bits.
        {.name = "protected_sector_verified",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "-v", "app.hex"},
                   .status = 3,
                   .err = kLoaded + kBootOk + kEraseOk + writing(kFlash, 0x080040FF) + dots(5) + kOk +
                          verifying(kFlash, 0x080040FF) + dots(5) + kFailed + "Verify failed at 0x08004000.\n" +
                          "Sector 1 is write-protected: --write-unprotect removes the protection.\n"}},
         .events = {.never = {"read 0x08004000 8"}}},
        // No GO into a program that is not there.
        {.name = "protected_sector_then_go",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "-g", "app.hex"}, .status = 3, .err = dropped_write}},
         .events = {.in_order = {"write-ignored 0x08004000"}, .never = {"cmd 0x21", "go"}}},
        // Nor the option bytes after a program that did not go in.
        {.name = "protected_sector_with_option_bytes",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors), {"work/options.hex", intel_hex(0x1FFFC000, filled(16, 0xFF))}},
         .runs = {{.args = {"-p<port>", "-o", "app.hex", "options.hex"},
                   .status = 3,
                   .err = loading("app.hex") + loading("options.hex") + program_range(0x080040FF) +
                          option_range(0x1FFFC000, 0x1FFFC00F) + kBootOk + kEraseOk + writing(kFlash, 0x080040FF) +
                          dots(5) + kFailed + kSectorOneDropped}},
         .events = {.in_order = {"write-ignored 0x08004000"}, .never = {"write 0x1FFFC000"}}},
        // -e, where the read of the protection bits (the third READ MEMORY,
        // after the size register and the boot loader's ID) is refused: the
        // sector is acknowledged as erased and written, and keeps nothing.
        {.name = "protected_sector_erase_as_needed_bits_unread",
         .sim_options = {"--part", "F4", "--erase-ms", "0", "--write-protected", "1", "--fault",
                         "nack-at=read-addr:3"},
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                   .status = 3,
                   .err = kLoaded + kBootOk + "Erasing flash memory 0x08000000-0x08007fff (2 sectors)...OK.\n" +
                          writing(kFlash, 0x080040FF) + dots(5) + kFailed + kSectorOneDropped}},
         .events = {.in_order = {"nack nack-at=read-addr:3", "write-protected", "write-ignored 0x08004000",
                                 "read 0x08004000 8"}}},
        // A part outside every table: each block is its own unit, and the
        // simulator's second 2 KiB page is protected.
        {.name = "protected_page_of_an_unknown_part",
         .sim_options = {"--product-id", "0x999", "--write-protected", "1"},
         .files = {app(pattern(0x1000, 32))},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 3,
                   .err = loading("app.hex") + program_range(0x08000FFF) + kBootOk +
                          "Product ID 0x999 is not in vantrel's parts table, so its write protection is not "
                          "known.\n" +
                          kEraseOk + writing(kFlash, 0x08000FFF) + dots(1) + kFailed +
                          "The flash at 0x08000800 does not hold what was written to it: it may be "
                          "write-protected (-i shows the write protection, --write-unprotect removes it).\n"}},
         .events = {.in_order = {"write-ignored 0x08000800", "read 0x08000800 8"}}},
    };
}
