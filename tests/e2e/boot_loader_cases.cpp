// The boot loader's own version on the simulated parts: what -i prints of
// it, and the known limitations the tool works round, each against the
// version that has it and one that does not.

#include "tests/e2e/cases.h"

namespace {

constexpr unsigned kFlash = 0x08000000;

// -i's lines on the simulated F40x with V9.1, up to the write protection line.
const std::string kF4Shown = std::string(kBootOk) +
                             "<commands>\n"
                             "Product ID 0x413: STM32F40x/41x.\n"
                             "Boot loader V9.1 (ID 0x91), protocol 3.1.\n"
                             "Flash: 1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors.\n"
                             "Option bytes: 0x1fffc000-0x1fffc00f.\n"
                             "Unique device ID: 0C0B0A090807060504030201.\n"
                             "Reading is allowed: readout protection is not set.\n"
                             "Write protection: none.\n" +
                             kF4OptionFields;

// Three pages of a G07x, written with -e over flash that holds 0x00 where
// it is not erased: a page left unerased refuses its block.
Case g07x_erase(const char* name, std::vector<std::string> sim_options, const char* erase_events)
{
    const Bytes app = pattern(0x1800, 31);
    sim_options.insert(sim_options.end(), {"--fill", "00"});
    return {.name = name,
            .side = Side::native_only,
            .sim_options = sim_options,
            .files = {{"work/app.hex", intel_hex(kFlash, app)}},
            .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                      .err = loading("app.hex") + program_range(0x080017FF) + kBootOk +
                             "Erasing flash memory 0x08000000-0x080017ff (3 pages)...OK.\n" +
                             writing(kFlash, 0x080017FF) + dots(2) + kOk}},
            .events = {.in_order = {erase_events}, .never = {"erase-cut", "nack"}}};
}

}   // namespace

std::vector<Case> boot_loader_cases()
{
    std::vector<Case> cases;
    // The G07x's V11.3 acknowledges a page erase before it is done and
    // erases only the first page of a list: one page a request, 40 ms apart.
    // V11.4 keeps its batches.
    Case v113 = g07x_erase("g07x_v11_3_erases_one_page_a_request", {"--part", "G0", "--loader-id", "0xB3"},
                           "erase pages 1");
    v113.events.in_order = {"erase pages 1", "erase pages 1", "erase pages 1", "write 0x08000000 256"};
    cases.push_back(v113);
    Case v114 = g07x_erase("g07x_v11_4_keeps_its_batches", {"--part", "G0"}, "erase pages 3");
    cases.push_back(v114);

    // The F40x's V3.1 refuses READ MEMORY under readout protection with two
    // NACKs, the second 60 ms late: each of -i's refused reads drops it, and
    // the unprotect after them gets its own answers.
    cases.push_back(
        {.name = "late_second_nacks_of_a_protected_f40x_v3_1",
         .side = Side::native_only,
         .sim_options = {"--part", "F4", "--loader-id", "0x31", "--protected", "--second-nack-ms", "60",
                         "--erase-ms", "0"},
         .runs = {{.args = {"-p<port>", "-i", "-u"},
                   .err =
                       std::string(kBootOk) +
                       "<commands>\n"
                       "Product ID 0x413: STM32F40x/41x.\n"
                       "Boot loader: reading its ID byte at 0x1fff77de was refused (readout protection); "
                       "protocol 3.1.\n"
                       "Flash: up to 1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors.\n"
                       "The size register at 0x1fff7a22 could not be read: the size is the largest of the "
                       "ID.\n"
                       "Option bytes: 0x1fffc000-0x1fffc00f.\n"
                       "Unique device ID: reading it was refused (readout protection).\n"
                       "Reading is refused: readout protection is set.\n"
                       "Write protection: not read, since readout protection refuses READ MEMORY.\n" +
                       kOptionFieldsRefused +
                       // -i named the part: nothing is sent for its 32 s
                       // mass erase after the unlock's second ACK.
                       "Unlock device...<dots>OK.\n",
                   .wait_dots = true}},
         .events = {.in_order = {"second-nack", "second-nack", "second-nack", "second-nack", "unprotect"}}});

    // V9.1 keeps the RAM below 0x20003000 for itself: -r there is refused
    // before READ MEMORY is sent, and reads above it.
    cases.push_back(
        {.name = "read_in_the_boot_loaders_own_ram_is_refused",
         .side = Side::native_only,
         .sim_options = {"--part", "F4"},
         .runs = {{.args = {"-p<port>", "-i", "-r0x20002000:16"},
                   .status = 3,
                   .err = kF4Shown +
                          "0x20002000-0x2000200f lies outside the RAM that boot loader V9.1 (ID 0x91) "
                          "takes for READ MEMORY, 0x20003000-0x2001ffff (AN2606): nothing was "
                          "sent.\n"},
                  {.args = {"-p<port>", "-i", "-r0x20003000:16"},
                   .err = kF4Shown + reading(0x20003000, 0x2000300F) + dots(1) + kOk,
                   .out = intel_hex(0x20003000, filled(16, 0x00))}},
         .events = {.in_order = {"read 0x20003000 16"}, .never = {"read 0x20002000"}}});

    // The WB55's V13.5 lifts the protection only at the next power-on; its
    // ID byte, refused here, would say whether this is it.
    cases.push_back(
        {.name = "unlock_of_a_wb55_asks_for_a_power_cycle",
         .side = Side::native_only,
         .sim_options = {"--part", "WB", "--protected"},
         .runs = {{.args = {"-p<port>", "-i", "-u"},
                   .err = std::string(kBootOk) +
                          "<commands>\n"
                          "Product ID 0x495: STM32WB5x/3x.\n"
                          "Boot loader: reading its ID byte at 0x1fff6ffe was refused (readout "
                          "protection); protocol 3.2.\n"
                          "Flash: up to 1024 KiB at 0x08000000, 256 x 4 KiB pages.\n"
                          "The size register at 0x1fff75e0 could not be read: the size is the "
                          "largest of the ID.\n"
                          "Option bytes: 0x1fff8000-0x1fff807f.\n"
                          "Unique device ID: reading it was refused (readout protection).\n"
                          "Reading is refused: readout protection is set.\n"
                          "Write protection: not known for this part.\n"
                          "Unlock device...OK.\n"
                          "On this part the boot loader, if it is V13.5 (its version is not known), "
                          "lifts the protection only at the next power-on (AN2606): switch the device "
                          "off and on before the next run.\n"}}});
    return cases;
}
