// The table of end-to-end cases. Failures of single protocol steps (a NACK,
// silence or the port vanishing at one step) live in the fault matrix; the
// faults here are the ones that change what the device is.

#include "e2e/cases.h"

#include <cstdio>

#include "front/usage_text.h"

const char* const kBootOk = "Entering boot mode...OK\n";
const char* const kBootFailed = "Entering boot mode...failed to start the USART boot loader.\n";
const char* const kEraseOk = "Erasing flash memory...OK.\n";
const char* const kAlternativeErase = "Erasing flash memory...trying alternative erase...\n";
const char* const kProtectedHint = "Readout protection is probably set: -u clears it and erases the flash.\n";
const char* const kOk = "OK.\n";
const char* const kFailed = "failed.\n";
const char* const kOptionHint = "Specify -o to enable option byte programming.\n";
const char* const kPause = "\nType Enter to exit...";

namespace {

constexpr unsigned kFlash = 0x08000000;
constexpr unsigned kOptions = 0x1FFFF800;

std::string address_range(unsigned low, unsigned high)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x-0x%08x", low, high);
    return text;
}

// What a write of a program from the flash base prints once the device
// has answered, the erase included.
std::string program_write(unsigned high)
{
    return std::string(kBootOk) + kEraseOk + writing(kFlash, high) + dots(((high | 3) - kFlash) / 4096 + 1) +
           kOk;
}

std::string read_ok(unsigned start, unsigned count)
{
    return std::string(kBootOk) + reading(start, start + count - 1) + dots((count - 1) / 4096 + 1) + kOk;
}

CaseFile hex_file(const std::string& name, unsigned start, const Bytes& bytes)
{
    return {"work/" + name, intel_hex(start, bytes)};
}

const Bytes kApp = pattern(0x10FF, 1);   // ends on the first byte of a word
const Bytes kSmallApp = pattern(0x100, 5);
const Bytes kOptionBytes = pattern(16, 9);

// kApp as the device holds it: the write rounds up to the end of the word
// and sends the added byte as 0x00.
const Bytes kAppWritten = concat(kApp, {0x00});

const std::string kWriteApp = loading("app.hex") + program_range(0x080010FE) + program_write(0x080010FE);
const std::string kWriteSmallApp = loading("app.hex") + program_range(0x080000FF) + program_write(0x080000FF);

std::vector<Case> write_and_read()
{
    return {
        {.name = "write_then_read_back",
         .files = {hex_file("app.hex", kFlash, kApp)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWriteApp},
                  {.args = {"-p<port>", "-r0x08000000:0x1100"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x1100),
                   .out = intel_hex(kFlash, kAppWritten)}},
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "write 0x08001000 256", "read 0x08000000 256",
                                 "read 0x08001000 256"},
                    .never = {"nack"}}},
        // XON, XOFF, CR, LF, Ctrl-C, 0x7F (the synchronisation byte), 0x79
        // (ACK) and 0xFF among them, through the line both ways.
        {.name = "all_byte_values",
         .files = {hex_file("values.hex", kFlash, all_byte_values())},
         .runs = {{.args = {"-p<port>:57600", "values.hex"},
                   .status = 0,
                   .err = loading("values.hex") + program_range(0x080000FF) + program_write(0x080000FF)},
                  {.args = {"-p<port>:57600", "-r0x08000000:256"},
                   .status = 0,
                   .err = read_ok(kFlash, 256),
                   .out = intel_hex(kFlash, all_byte_values())}},
         .events = {.in_order = {"write 0x08000000 256", "read 0x08000000 256"}, .never = {"nack"}}},
        {.name = "intel_hex_and_s_records_into_one_image",
         .files = {hex_file("boot.hex", kFlash, pattern(0x40, 3)),
                   {"work/app.srec", s3_records(0x08000040, pattern(0xC0, 4))}},
         .runs = {{.args = {"-p<port>", "boot.hex", "app.srec"},
                   .status = 0,
                   .err = loading("boot.hex") + loading("app.srec") + program_range(0x080000FF) +
                          program_write(0x080000FF)},
                  {.args = {"-p<port>", "-r0x08000000:0x100"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x100),
                   .out = intel_hex(kFlash, concat(pattern(0x40, 3), pattern(0xC0, 4)))}}},
        // Written out by hand rather than by the helper that makes the other
        // expected dumps: a record that crosses into the next 64 KiB page,
        // and the extended linear address record of that page.
        {.name = "read_dump_across_a_page",
         .runs = {{.args = {"-p<port>", "-r0x0800FFF0:64"},
                   .status = 0,
                   .err = read_ok(0x0800FFF0, 64),
                   .out = ":020000040800F2\n"
                          ":20FFF000" +
                          std::string(64, 'F') +
                          "11\n"
                          ":020000040801F1\n"
                          ":20001000" +
                          std::string(64, 'F') +
                          "F0\n"
                          ":00000001FF\n"}}},
        // The receive buffer holds 1 MiB: a larger count is lowered to it.
        {.name = "read_lowered_to_1_mib",
         .runs = {{.args = {"-p<port>", "-r0x08000000:0x100001"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x100000),
                   .out = intel_hex(kFlash, filled(0x100000, 0xFF))}},
         .events = {.in_order = {"read 0x080FFF00 256"}, .never = {"read 0x08100000"}}},
    };
}

std::vector<Case> protection()
{
    const std::string loaded = loading("app.hex") + program_range(0x080000FF);
    return {
        // A locked device can be neither read nor written; unlocking frees
        // it and erases the flash.
        {.name = "lock_refuses_read_and_write_until_unlock",
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWriteSmallApp},
                  {.args = {"-p<port>", "-l"}, .status = 0, .err = std::string(kBootOk) + "Lock device..." + kOk},
                  {.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 3,
                   .err = std::string(kBootOk) + reading(kFlash, 0x0800000F) + "." + kFailed},
                  // The erase is refused, and the alternative erase starts with
                  // a lock, which a locked device refuses as well.
                  {.args = {"-p<port>", "app.hex"},
                   .status = 4,
                   .err = loaded + kBootOk + kAlternativeErase + "Lock device..." + kFailed + kProtectedHint},
                  {.args = {"-p<port>", "-u"}, .status = 0, .err = std::string(kBootOk) + "Unlock device..." + kOk},
                  {.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 0,
                   .err = read_ok(kFlash, 16),
                   .out = intel_hex(kFlash, filled(16, 0xFF))}},
         .events = {.in_order = {"write 0x08000000 256", "protect", "nack protected", "nack protected",
                                 "nack protected", "unprotect", "read 0x08000000 16"}}},
        // A boot loader that refuses the erase command: the flash is erased by
        // locking and unlocking. The device starts with every byte 0x00, which
        // the write could not program over without that erase.
        {.name = "write_through_the_alternative_erase",
         .sim_options = {"--fault", "nack-erase", "--fill", "00"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 0,
                   .err = loaded + kBootOk + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." + kOk +
                          writing(kFlash, 0x080000FF) + "." + kOk},
                  {.args = {"-p<port>", "-r0x08000000:0x110"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x110),
                   .out = intel_hex(kFlash, concat(kSmallApp, filled(16, 0xFF)))}},
         .events = {.in_order = {"nack nack-erase", "protect", "reset", "sync", "unprotect", "reset", "sync",
                                 "write 0x08000000 256"},
                    .never = {"erase", "nack overwrite"}}},
    };
}

std::vector<Case> option_bytes()
{
    const CaseFile options_file = hex_file("options.hex", kOptions, kOptionBytes);
    const std::string options_loaded = loading("options.hex") + option_range(kOptions, 0x1FFFF80F);
    const std::string option_write = writing(kOptions, 0x1FFFF80F) + "." + kOk;
    const Run read_program = {.args = {"-p<port>", "-r0x08000000:256"},
                              .status = 0,
                              .err = read_ok(kFlash, 256),
                              .out = intel_hex(kFlash, kSmallApp)};
    const Run read_options = {.args = {"-p<port>", "-r0x1FFFF800:16"},
                              .status = 0,
                              .err = read_ok(kOptions, 16),
                              .out = intel_hex(kOptions, kOptionBytes)};
    return {
        // With only option bytes to write the flash is neither erased nor
        // written; the device resets itself once they are written.
        {.name = "option_bytes_with_o_leave_the_flash",
         .files = {hex_file("app.hex", kFlash, kSmallApp), options_file},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWriteSmallApp},
                  {.args = {"-p<port>", "options.hex", "-o"},
                   .status = 0,
                   .err = options_loaded + kBootOk + option_write},
                  read_program,
                  read_options},
         .events = {.in_order = {"erase mass", "hangup", "session", "sync", "get", "write 0x1FFFF800 16", "reset",
                                 "hangup"}}},
        // The program goes first: the option write resets the device, so
        // nothing could follow it.
        {.name = "program_and_option_bytes_with_o",
         .files = {hex_file("app.hex", kFlash, kSmallApp), options_file},
         .runs = {{.args = {"-p<port>", "-o", "options.hex", "app.hex"},
                   .status = 0,
                   .err = loading("options.hex") + loading("app.hex") + program_range(0x080000FF) +
                          option_range(kOptions, 0x1FFFF80F) + program_write(0x080000FF) + option_write},
                  read_program,
                  read_options},
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "write 0x1FFFF800 16", "reset"}}},
        {.name = "option_bytes_without_o_touch_nothing",
         .files = {options_file},
         .runs = {{.args = {"-p<port>", "options.hex"}, .status = 0, .err = options_loaded + kOptionHint + kUsage}},
         .events = {.never = {"session"}}},
        {.name = "program_written_and_option_bytes_not_without_o",
         .files = {hex_file("app.hex", kFlash, kSmallApp), options_file},
         .runs = {{.args = {"-p<port>", "app.hex", "options.hex"},
                   .status = 0,
                   .err = loading("app.hex") + loading("options.hex") + program_range(0x080000FF) +
                          option_range(kOptions, 0x1FFFF80F) + kOptionHint + program_write(0x080000FF)},
                  {.args = {"-p<port>", "-r0x1FFFF800:16"},
                   .status = 0,
                   .err = read_ok(kOptions, 16),
                   .out = intel_hex(kOptions, filled(16, 0xFF))}},
         .events = {.in_order = {"write 0x08000000 256"}, .never = {"write 0x1FFFF800"}}},
    };
}

std::vector<Case> device_faults()
{
    const std::string loaded = loading("app.hex") + program_range(0x080000FF);
    return {
        // The message ends its line, and says why.
        {.name = "no_erase_command",
         .sim_options = {"--fault", "no-erase"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 4,
                   .err = loaded + kBootOk +
                          "Could not erase flash memory.\n"
                          "The boot loader lists neither ERASE nor EXTENDED ERASE.\n"}},
         .events = {.in_order = {"get"}, .never = {"cmd 0x31", "cmd 0x43", "cmd 0x44"}}},
        {.name = "command_list_too_long",
         .sim_options = {"--fault", "long-get"},
         .runs = {{.args = {"-p<port>", "-r0x08000000:16"}, .status = 6, .err = kBootFailed}},
         .events = {.in_order = {"fault long-get"}, .never = {"cmd 0x11"}}},
        // The device does not come back after the lock of the alternative
        // erase: result 4, and the hint that it is now protected.
        {.name = "silent_after_the_reset_of_the_alternative_erase",
         .sim_options = {"--fault", "nack-erase", "--fault", "silent-after-reset"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 4,
                   .err = loaded + kBootOk + kAlternativeErase + "Lock device..." + kOk + kProtectedHint}},
         .events = {.in_order = {"protect", "reset", "fault silent-after-reset"}, .never = {"unprotect", "cmd 0x31"}}},
    };
}

std::vector<Case> ports()
{
    const std::string absent = "<absent-device> could not be opened.\n";
    return {
        {.name = "missing_port_read",
         .runs = {{.args = {"-p<absent>", "-r0x08000000:16"}, .status = 5, .err = absent}}},
        {.name = "missing_port_write",
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<absent>", "app.hex"},
                   .status = 5,
                   .err = loading("app.hex") + program_range(0x080000FF) + absent}}},
        {.name = "missing_port_lock", .runs = {{.args = {"-p<absent>", "-l"}, .status = 5, .err = absent}}},
        // Under Wine two processes can open one COM port at the same time, so
        // only the native tool shows its exclusive open. The device answers
        // late enough that the write is still going on.
        {.name = "port_in_use",
         .side = Side::native_only,
         .sim_options = {"--latency-ms", "10"},
         .files = {hex_file("app.hex", kFlash, kApp)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWriteApp, .overlaps_next = true},
                  {.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 5,
                   .err = "<port-device> could not be opened.\n"},
                  {.args = {"-p<port>", "-r0x08000000:0x1100"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x1100),
                   .out = intel_hex(kFlash, kAppWritten)}},
         .events = {.in_order = {"write 0x08001000 256"}, .never = {"nack"}}},
    };
}

std::vector<Case> settings_files()
{
    const Run read_16 = {.args = {"-r0x08000000:16"},
                         .status = 0,
                         .err = read_ok(kFlash, 16),
                         .out = intel_hex(kFlash, filled(16, 0xFF))};
    return {
        // The settings file may name a hex file as well as options; the file
        // is then loaded on every run, a read included.
        {.name = "settings_in_the_working_directory",
         .files = {{"work/vantrel.ini", "-p<port>\napp.hex\n"}, hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {}, .status = 0, .err = kWriteSmallApp},
                  {.args = {"-r0x08000000:256"},
                   .status = 0,
                   .err = loading("app.hex") + read_ok(kFlash, 256),
                   .out = intel_hex(kFlash, kSmallApp)}}},
        {.name = "settings_beside_the_executable", .files = {{"bin/vantrel.ini", "-p<port>\n"}}, .runs = {read_16}},
        {.name = "settings_in_the_working_directory_come_first",
         .files = {{"work/vantrel.ini", "-p<port>\n"}, {"bin/vantrel.ini", "-p<absent>\n"}},
         .runs = {read_16}},
        // Under Wine the search follows the Windows PATH, not the Unix one.
        {.name = "settings_along_path",
         .side = Side::native_only,
         .files = {{"path/vantrel.ini", "-p<port>\n"}},
         .runs = {read_16}},
        {.name = "command_line_overrides_settings",
         .files = {{"work/vantrel.ini", "-p<absent>\n-r0x08000000:4\n"}},
         .runs = {{.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 0,
                   .err = read_ok(kFlash, 16),
                   .out = intel_hex(kFlash, filled(16, 0xFF))}}},
    };
}

std::vector<Case> wait_on_exit()
{
    return {
        // Standard input is /dev/null: the pause reads end of file and the run ends.
        {.name = "wait_always_ends_at_end_of_input",
         .runs = {{.args = {"-p<port>", "-w2", "-r0x08000000:16"},
                   .status = 0,
                   .err = read_ok(kFlash, 16) + kPause,
                   .out = intel_hex(kFlash, filled(16, 0xFF))}}},
        {.name = "wait_on_failure",
         .runs = {{.args = {"-w1", "-p<absent>", "-r0x08000000:16"},
                   .status = 5,
                   .err = std::string("<absent-device> could not be opened.\n") + kPause}}},
    };
}

// The Windows C runtime's text mode writes "\n" as CR LF on standard output
// and standard error, as Windows programs do and Windows tools expect. The
// other cases compare after turning CR LF into LF; this one pins the CR LF
// of both the dump and the messages.
std::vector<Case> line_ends()
{
    return {{.name = "text_mode_line_ends_are_cr_lf",
             .side = Side::wine_only,
             .runs = {{.args = {"-p<port>", "-r0x08000000:64"},
                       .status = 0,
                       .err = read_ok(kFlash, 64),
                       .out = intel_hex(kFlash, filled(64, 0xFF)),
                       .crlf = true}}}};
}

void append(std::vector<Case>& all, std::vector<Case> more)
{
    for (Case& one : more)
        all.push_back(std::move(one));
}

}  // namespace

std::string loading(const std::string& name)
{
    return "Loading \"" + name + "\"..." + kOk;
}

std::string program_range(unsigned high)
{
    return "Loaded program address range is " + address_range(kFlash, high) + ".\n";
}

std::string option_range(unsigned low, unsigned high)
{
    return "Loaded option byte address range is " + address_range(low, high) + ".\n";
}

std::string writing(unsigned low, unsigned high)
{
    return "Writing memory " + address_range(low, high) + ".\n";
}

std::string reading(unsigned low, unsigned high)
{
    return "Reading memory " + address_range(low, high) + ".\n";
}

std::string dots(unsigned count)
{
    return std::string(count, '.');
}

std::vector<Case> table_cases()
{
    std::vector<Case> all;
    append(all, write_and_read());
    append(all, protection());
    append(all, option_bytes());
    append(all, device_faults());
    append(all, ports());
    append(all, settings_files());
    append(all, wait_on_exit());
    append(all, line_ends());
    return all;
}
