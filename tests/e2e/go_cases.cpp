// -g: the device started with GO instead of a reset, after a write, a read
// or alone; on a board without a reset line (vantrel-sim --no-reset), where
// the device stays synchronised, or in its program, from one run to the next.

#include "tests/e2e/cases.h"
#include "tests/front/usage_text.h"

namespace {

constexpr unsigned kFlash = 0x08000000;

// A stack pointer and a reset address, as a vector table starts.
Bytes vector(unsigned stack, unsigned reset)
{
    Bytes bytes;
    for (const unsigned word : {stack, reset})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    return bytes;
}

// A program with a vector table at its start and one at 0x100, as a boot
// loader and the application behind it have.
const Bytes kProgram =
    vector(0x20005000, 0x08000041) + pattern(0xF8, 2) + vector(0x20005000, 0x08000141) + pattern(0xF8, 3);

CaseFile program_file(const Bytes& bytes)
{
    return {"work/app.hex", intel_hex(kFlash, bytes)};
}

const std::string kWritten = loading("app.hex") + program_range(0x080001FF) + kBootOk + kEraseOk +
                             writing(kFlash, 0x080001FF) + "." + kOk;

std::string starting(const char* address)
{
    return std::string("Starting the program at ") + address + "...";
}

const std::string kStartedAtFlash = starting("0x08000000") + kOk;

}   // namespace

std::vector<Case> go_cases()
{
    return {
        // A three-wire board: written and started with one command.
        {.name = "go_after_a_write",
         .sim_options = {"--no-reset"},
         .files = {program_file(kProgram)},
         .runs = {{.args = {"-p<port>", "-g", "app.hex"}, .status = 0, .err = kWritten + kStartedAtFlash}},
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "write 0x08000100 256",
                                 "go 0x08000000"},
                    .never = {"nack", "reset"}}},
        {.name = "go_after_a_write_to_an_address",
         .files = {program_file(kProgram)},
         .runs = {{.args = {"-p<port>", "-g0x08000100", "app.hex"},
                   .status = 0,
                   .err = kWritten + starting("0x08000100") + kOk}},
         .events = {.in_order = {"write 0x08000100 256", "go 0x08000100"}, .never = {"nack"}}},
        {.name = "go_after_a_read",
         .runs = {{.args = {"-p<port>", "-g", "-r0x08000000:16"},
                   .status = 0,
                   .err = std::string(kBootOk) + reading(kFlash, 0x0800000F) + "." + kOk + kStartedAtFlash,
                   .out = intel_hex(kFlash, filled(16, 0xFF))}},
         .events = {.in_order = {"read 0x08000000 16", "go 0x08000000"}}},
        // The option bytes' write resets the device, which is synchronised again.
        {.name = "go_after_option_bytes",
         .files = {program_file(kProgram), {"work/options.hex", intel_hex(0x1FFFF800, pattern(16, 9))}},
         .runs = {{.args = {"-p<port>", "-o", "-g", "app.hex", "options.hex"},
                   .status = 0,
                   .err = loading("app.hex") + loading("options.hex") + program_range(0x080001FF) +
                          option_range(0x1FFFF800, 0x1FFFF80F) + kBootOk + kEraseOk +
                          writing(kFlash, 0x080001FF) + "." + kOk + writing(0x1FFFF800, 0x1FFFF80F) + "." +
                          kOk + kStartedAtFlash}},
         .events = {.in_order = {"write 0x1FFFF800 16", "reset", "sync", "go 0x08000000"},
                    .never = {"nack"}}},
        // Without a reset between runs the boot loader is still synchronised:
        // the next run's 0x7F is taken for a command and refused, and that run
        // goes on. Once GO has started the program the boot loader is gone
        // until a reset.
        {.name = "runs_in_a_row_without_a_reset",
         .sim_options = {"--no-reset"},
         .files = {program_file(kProgram)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWritten},
                  {.args = {"-p<port>", "-r0x08000000:0x200"},
                   .status = 0,
                   .err = std::string(kBootOk) + reading(kFlash, 0x080001FF) + "." + kOk,
                   .out = intel_hex(kFlash, kProgram)},
                  {.args = {"-p<port>", "-g"}, .status = 0, .err = std::string(kBootOk) + kStartedAtFlash},
                  {.args = {"-p<port>", "-r0x08000000:16"}, .status = 6, .err = kBootFailed}},
         .events = {.in_order = {"sync", "write 0x08000100 256", "session", "nack complement", "get",
                                 "read 0x08000100 256", "session", "nack complement", "get", "go 0x08000000",
                                 "session"},
                    .never = {"reset"}}},
        {.name = "go_to_ram",
         .runs = {{.args = {"-p<port>", "-g0x20000000"},
                   .status = 0,
                   .err = std::string(kBootOk) + starting("0x20000000") + kOk},
                  // The simulated device has 20 KiB of RAM.
                  {.args = {"-p<port>", "-g0x20005000"},
                   .status = 4,
                   .err = std::string(kBootOk) + starting("0x20005000") + kFailed +
                          "The boot loader refused the address: this device has no flash or RAM there.\n"}},
         .events = {.in_order = {"go 0x20000000", "session", "nack address"}}},
        {.name = "go_not_offered",
         .sim_options = {"--commands", "00,01,02,11,31,44,63,73,82,92"},
         .runs = {{.args = {"-p<port>", "-g"},
                   .status = 4,
                   .err = std::string(kBootOk) + starting("0x08000000") + kFailed +
                          "The boot loader does not list GO: set BOOT0 low and reset the device to start its "
                          "program.\n"}},
         .events = {.never = {"cmd 0x21"}}},
        {.name = "go_refused",
         .sim_options = {"--fault", "nack-go"},
         .runs = {{.args = {"-p<port>", "-g"},
                   .status = 4,
                   .err = std::string(kBootOk) + starting("0x08000000") + kFailed + kProtectedHint}},
         .events = {.in_order = {"nack nack-go"}, .never = {"go"}}},
        {.name = "go_on_a_protected_device",
         .sim_options = {"--protected"},
         .runs = {{.args = {"-p<port>", "-g"},
                   .status = 4,
                   .err = std::string(kBootOk) + starting("0x08000000") + kFailed + kProtectedHint}},
         .events = {.in_order = {"cmd 0x21", "nack protected"}, .never = {"go"}}},
        // Data from the flash base without a vector there: a warning, and GO all the same.
        {.name = "go_through_an_implausible_vector",
         .files = {program_file(pattern(0x200, 4))},
         .runs = {{.args = {"-p<port>", "-g", "app.hex"},
                   .status = 0,
                   .err = loading("app.hex") + program_range(0x080001FF) + kBootOk + kEraseOk +
                          writing(kFlash, 0x080001FF) + "." + kOk +
                          "Warning: the vector at 0x08000000 does not look like a program's: stack pointer "
                          "0x19120b04, reset address 0x352e2720.\n" +
                          kStartedAtFlash}},
         .events = {.in_order = {"go 0x08000000"}}},
        {.name = "go_with_lock_is_a_bad_option",
         .runs = {{.args = {"-p<port>", "-g", "-l"},
                   .status = 1,
                   .err = "Bad option \"-l\".\n-g does not go with -l or -u, which reset the device "
                          "themselves.\n" +
                          kUsage}},
         .events = {.never = {"session"}}},
    };
}
