// A write into a write-protected unit, on every path: the boot loader
// acknowledges the erase and every block and keeps nothing (AN3155), and
// each of these runs used to end with 0. Where the part's protection bits
// are read, the write refuses before the erase (4); where they cannot be,
// or the part is not known, the write's samples or -v find the unit (3).

#include "tests/e2e/cases.h"

namespace {

constexpr unsigned kFlash = 0x08000000;

// Sector 0 and the first block of sector 1 of an F4.
const Bytes kTwoSectors = pattern(0x4100, 31);
const std::string kLoaded = loading("app.hex") + program_range(0x080040FF);
const std::string kMayBeProtected = " does not hold what was written to it: it may be write-protected (-i shows "
                                    "the write protection, --write-unprotect removes it).\n";
const std::string kSectorOneDropped = "Sector 1 at 0x08004000" + kMayBeProtected;
// The F4 mass-erases nothing while a sector is protected (RM0090), and says
// nothing of it either.
const std::vector<std::string> kF4SectorOneProtected = {"--part", "F4", "--erase-ms", "0", "--write-protected",
                                                        "1"};
const std::string kSectorOneRefused =
    "Sector 1 is write-protected: --write-unprotect removes the protection.\n"
    "On the STM32F40x/41x a write-protected unit stops the whole mass erase, which the boot loader "
    "acknowledges all the same; -e erases only the pages or sectors the files cover.\n";
// Refused before the erase: no erase, no block.
const std::vector<std::string> kNothingSent = {"cmd 0x44", "cmd 0x31", "cmd 0x21"};

std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

CaseFile app(const Bytes& bytes)
{
    return {"work/app.hex", intel_hex(kFlash, bytes)};
}

}   // namespace

std::vector<Case> confirm_cases()
{
    const std::string bits_unanswered =
        "Write protection: not read, the boot loader did not answer READ MEMORY at 0x1fffc008.\n";
    return {
        {.name = "protected_sector_default_write",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 4, .err = kLoaded + kBootOk + kSectorOneRefused}},
         .events = {.in_order = {"read 0x1FFFC008"}, .never = kNothingSent}},
        // Sector 5, far from the program: the mass erase would do nothing,
        // and -v would pass on a flash that was never erased.
        {.name = "protected_sector_away_from_the_program_verified",
         .sim_options = {"--part", "F4", "--erase-ms", "0", "--write-protected", "5"},
         .files = {app(pattern(0x100, 33))},
         .runs = {{.args = {"-p<port>", "-v", "app.hex"},
                   .status = 4,
                   .err = loading("app.hex") + program_range(0x080000FF) + kBootOk +
                          "Sector 5 is write-protected: --write-unprotect removes the protection.\n"
                          "On the STM32F40x/41x a write-protected unit stops the whole mass erase, which the "
                          "boot loader acknowledges all the same; -e erases only the pages or sectors the files "
                          "cover.\n"}},
         .events = {.never = kNothingSent}},
        // The bits' READ MEMORY (the second, after the size register's) is
        // refused: one line, and -v reads everything back; its hint names
        // the sector by the bits it reads then.
        {.name = "protected_sector_verified_bits_unread",
         .sim_options = with(kF4SectorOneProtected, {"--fault", "nack-at=read-addr:2"}),
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "-v", "app.hex"},
                   .status = 3,
                   .err = kLoaded + kBootOk + bits_unanswered + kEraseOk + writing(kFlash, 0x080040FF) + dots(5) +
                          kOk + verifying(kFlash, 0x080040FF) + dots(5) + kFailed +
                          "Verify failed at 0x08004000.\n" +
                          "Sector 1 is write-protected: --write-unprotect removes the protection.\n"}},
         .events = {.in_order = {"erase mass", "write-ignored 0x08004000"}, .never = {"read 0x08004000 8"}}},
        // The samples, where the bits were not read: the default write.
        {.name = "protected_sector_default_write_bits_unread",
         .sim_options = with(kF4SectorOneProtected, {"--fault", "nack-at=read-addr:2"}),
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 3,
                   .err = kLoaded + kBootOk + bits_unanswered + kEraseOk + writing(kFlash, 0x080040FF) + dots(5) +
                          kFailed + kSectorOneDropped}},
         .events = {.in_order = {"erase mass", "write-ignored 0x08004000", "read 0x08004000 8"}}},
        // No GO into a program that is not there.
        {.name = "protected_sector_then_go",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "-g", "app.hex"}, .status = 4, .err = kLoaded + kBootOk + kSectorOneRefused}},
         .events = {.never = {"cmd 0x44", "cmd 0x31", "cmd 0x21", "go"}}},
        // Nor the option bytes after a program that would not go in.
        {.name = "protected_sector_with_option_bytes",
         .sim_options = kF4SectorOneProtected,
         .files = {app(kTwoSectors), {"work/options.hex", intel_hex(0x1FFFC000, filled(16, 0xFF))}},
         .runs = {{.args = {"-p<port>", "-o", "app.hex", "options.hex"},
                   .status = 4,
                   .err = loading("app.hex") + loading("options.hex") + program_range(0x080040FF) +
                          option_range(0x1FFFC000, 0x1FFFC00F) + kBootOk + kSectorOneRefused}},
         .events = {.never = {"cmd 0x44", "cmd 0x31"}}},
        // -e, where the read of the protection bits (the third READ MEMORY,
        // after the size register and the boot loader's ID) is refused: the
        // sector is acknowledged as erased and written, and keeps nothing.
        {.name = "protected_sector_erase_as_needed_bits_unread",
         .sim_options = with(kF4SectorOneProtected, {"--fault", "nack-at=read-addr:3"}),
         .files = {app(kTwoSectors)},
         .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                   .status = 3,
                   .err = kLoaded + kBootOk + bits_unanswered +
                          "Erasing flash memory 0x08000000-0x08007fff (2 sectors)...OK.\n" +
                          writing(kFlash, 0x080040FF) + dots(5) + kFailed + kSectorOneDropped}},
         .events = {.in_order = {"nack nack-at=read-addr:3", "write-protected", "write-ignored 0x08004000",
                                 "read 0x08004000 8"}}},
        // Start-end areas on the G0 (RM0454 §3.4.1): a protected page that
        // reads blank passed -e's read-back after the erase, and its block
        // was acknowledged and dropped. It is refused before the erase now.
        {.name = "protected_page_erase_as_needed_g0",
         .sim_options = {"--part", "G0", "--write-protected", "0"},
         .files = {app(pattern(0x100, 34))},
         .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                   .status = 4,
                   .err = loading("app.hex") + program_range(0x080000FF) + kBootOk +
                          "Page 0 is write-protected: --write-unprotect removes the protection.\n"}},
         .events = {.never = kNothingSent}},
        // A protected page away from the program stops the G0's whole mass
        // erase (RM0454 §3.3.7).
        {.name = "protected_page_default_write_g0",
         .sim_options = {"--part", "G0", "--write-protected", "10"},
         .files = {app(pattern(0x100, 35))},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 4,
                   .err = loading("app.hex") + program_range(0x080000FF) + kBootOk +
                          "Page 10 is write-protected: --write-unprotect removes the protection.\n"
                          "On the STM32G07x/08x a write-protected unit stops the whole mass erase, which the "
                          "boot loader acknowledges all the same; -e erases only the pages or sectors the files "
                          "cover.\n"}},
         .events = {.never = kNothingSent}},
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
                          kEraseOk + writing(kFlash, 0x08000FFF) + dots(1) + kFailed + "The flash at 0x08000800" +
                          kMayBeProtected}},
         .events = {.in_order = {"write-ignored 0x08000800", "read 0x08000800 8"}}},
    };
}
