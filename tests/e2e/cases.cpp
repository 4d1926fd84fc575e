// The table of end-to-end cases. Failures of single protocol steps (a NACK,
// silence or the port vanishing at one step) live in the fault matrix; the
// faults here are the ones that change what the device is.

#include "tests/e2e/cases.h"

#include <cstdio>

#include "common/version.h"
#include "tests/front/usage_text.h"
#include "tests/support/elf_builder.h"
#include "tests/support/line_ends.h"

const char* const kBootOk = "Entering boot mode...OK\n";
// The lines after "... could not be opened.".
const char* const kNoSuchDevice =
    "There is no such device: check the port and that the adapter is plugged in.\n";
const char* const kInUse = "It is in use by another program: close that program, then try again.\n";
const char* const kBootFailed = "Entering boot mode...failed to start the USART boot loader.\n"
                                "Check TX and RX (crossed), -c (README, \"Which -c\"), BOOT0 and the speed; "
                                "if DTR and RTS are not wired, "
                                "set BOOT0 high and press reset before the run.\n"
                                "A slowly starting boot loader was waited for: the last try came 3.2 s after "
                                "the reset.\n";
std::string get_failed(const std::string& what)
{
    return "Entering boot mode...failed to start the USART boot loader.\n"
           "The boot loader answered the synchronisation and then " +
           what + "\n";
}
const char* const kEraseOk = "Erasing flash memory...OK.\n";
const char* const kAlternativeErase = "Erasing flash memory...trying alternative erase...\n";
const char* const kProtectedHint = "Readout protection is probably set: -u clears it and erases the flash.\n";
const char* const kProtectionUnread = "Write protection: not read, since readout protection refuses READ MEMORY.\n";
const char* const kOk = "OK.\n";
const char* const kF4OptionFields =
    "Option fields: RDP level 0 (0xAA), nRST_STDBY=1, nRST_STOP=1, WDG_SW=1, BOR_LEV=3.\n";
const char* const kG0Shown = "<commands>\nProduct ID 0x460: STM32G07x/08x.\n"
                             "Boot loader V11.4 (ID 0xB4), protocol 3.1.\n"
                             "Flash: 128 KiB at 0x08000000, 64 x 2 KiB pages.\n"
                             "Option bytes: 0x1fff7800-0x1fff787f.\n"
                             "Unique device ID: 0C0B0A090807060504030201.\n"
                             "Reading is allowed: readout protection is not set.\n";
const char* const kOptionFieldsRefused = "Option fields: not read, since readout protection refuses READ MEMORY.\n";
const char* const kFailed = "failed.\n";
const char* const kOptionHint = "Specify -o to enable option byte programming.\n";
const char* const kPause = "\nType Enter to exit...";

namespace {

// The simulated F1's option bytes at the factory: RDP 0xA5, the rest
// erased, each byte followed by its complement.
const Bytes kF1FactoryOptions = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// A file's records without its closing end-of-file record, for text that follows.
std::string without_end_record(const std::string& records)
{
    return records.substr(0, records.rfind(':'));
}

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

// An ELF executable and a raw binary of bytes, at the flash base.
CaseFile elf_file(const std::string& name, const Bytes& bytes)
{
    ElfShape shape = small_program();
    shape.body.assign(bytes.begin(), bytes.end());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    shape.segments[0].file_size = shape.segments[0].memory_size = size;
    shape.sections[0].size = size;
    return {"work/" + name, build_elf(shape)};
}

CaseFile binary_file(const std::string& name, const Bytes& bytes)
{
    return {"work/" + name, std::string(bytes.begin(), bytes.end())};
}

const Bytes kApp = pattern(0x10FF, 1);   // ends on the first byte of a word
const Bytes kSmallApp = pattern(0x100, 5);
const Bytes kOptionBytes = pattern(16, 9);

// kApp as the device holds it: the write rounds up to the end of the word
// and sends the added byte as 0x00.
const Bytes kAppWritten = kApp + Bytes{0x00};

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
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "write 0x08001000 256",
                                 "read 0x08000000 256", "read 0x08001000 256"},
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
        // CR, LF and 0x1A among them: ELF and binary files are read as bytes,
        // not as text (which Windows would change).
        {.name = "elf_and_binary_with_every_byte_value",
         .files = {elf_file("app.elf", all_byte_values()), binary_file("APP.BIN", all_byte_values())},
         .runs = {{.args = {"-p<port>", "app.elf"},
                   .status = 0,
                   .err = loading("app.elf") + program_range(0x080000FF) + program_write(0x080000FF)},
                  {.args = {"-p<port>", "-r0x08000000:256"},
                   .status = 0,
                   .err = read_ok(kFlash, 256),
                   .out = intel_hex(kFlash, all_byte_values())},
                  {.args = {"-p<port>", "APP.BIN@0x08000000", "-v"},
                   .status = 0,
                   .err = loading("APP.BIN@0x08000000") + program_range(0x080000FF) +
                          program_write(0x080000FF) + verifying(kFlash, 0x080000FF) + dots(1) + kOk}},
         .events = {.in_order = {"write 0x08000000 256", "read 0x08000000 256", "write 0x08000000 256"},
                    .never = {"nack"}}},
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
                   .out = intel_hex(kFlash, pattern(0x40, 3) + pattern(0xC0, 4))}}},
        // A UTF-8 byte-order mark before the first record, as editors on
        // Windows save a file: skipped, and the record on its line is read.
        {.name = "byte_order_mark_before_the_first_record",
         .files = {{"work/app.hex", "\xEF\xBB\xBF" + intel_hex(kFlash, kSmallApp)}},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWriteSmallApp},
                  {.args = {"-p<port>", "-r0x08000000:0x100"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x100),
                   .out = intel_hex(kFlash, kSmallApp)}},
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "read 0x08000000 256"}}},
        // Old Mac line ends, a CR alone, in both kinds of file: every record
        // is read. Each file used to be one line: the Intel HEX file a
        // format error at its second piece, and the short S-record file
        // its first record alone, loaded without a message.
        {.name = "cr_only_line_ends",
         .files = {{"work/app.hex", with_line_ends(intel_hex(kFlash, kSmallApp), "\r")},
                   {"work/tail.srec", with_line_ends(s3_records(0x08000100, pattern(0x40, 6)), "\r")}},
         .runs = {{.args = {"-p<port>", "app.hex", "tail.srec"},
                   .status = 0,
                   .err = loading("app.hex") + loading("tail.srec") + program_range(0x0800013F) +
                          program_write(0x0800013F)},
                  {.args = {"-p<port>", "-r0x08000000:0x140"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x140),
                   .out = intel_hex(kFlash, kSmallApp + pattern(0x40, 6))}},
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "write 0x08000100 64"}}},
        // A DOS end-of-file byte on a line of its own, with records after it:
        // the line is skipped, and what follows is loaded. Windows' text mode
        // would end the file there and load half the program without a word.
        {.name = "end_of_file_byte_before_records",
         .files = {{"work/app.hex", without_end_record(intel_hex(kFlash, pattern(0x100, 7))) + "\x1A\n" +
                                        intel_hex(0x08000100, pattern(0x40, 8))}},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 0,
                   .err = loading("app.hex") + program_range(0x0800013F) + program_write(0x0800013F)},
                  {.args = {"-p<port>", "-r0x08000000:0x140"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x140),
                   .out = intel_hex(kFlash, pattern(0x100, 7) + pattern(0x40, 8))}},
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "write 0x08000100 64"}}},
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
         .runs =
             {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = kWriteSmallApp},
              {.args = {"-p<port>", "-l"}, .status = 0, .err = std::string(kBootOk) + "Lock device..." + kOk},
              {.args = {"-p<port>", "-r0x08000000:16"},
               .status = 3,
               .err = std::string(kBootOk) + reading(kFlash, 0x0800000F) + "." + kFailed + kProtectedHint},
              // The erase is refused, and the alternative erase starts with
              // a lock, which a locked device refuses as well.
              {.args = {"-p<port>", "app.hex"},
               .status = 4,
               .err = loaded + kBootOk + kProtectionUnread + kAlternativeErase + "Lock device..." + kFailed +
                      kProtectedHint},
              {.args = {"-p<port>", "-u"},
               .status = 0,
               .err = std::string(kBootOk) + "Unlock device..." + kOk},
              {.args = {"-p<port>", "-r0x08000000:16"},
               .status = 0,
               .err = read_ok(kFlash, 16),
               .out = intel_hex(kFlash, filled(16, 0xFF))}},
         .events = {.in_order = {"write 0x08000000 256", "protect", "nack protected", "nack protected",
                                 "nack protected", "unprotect", "read 0x08000000 16"}}},
        // -u and a read typed together: the unlock runs alone, as ever, and
        // a line before the port opens says the read is not done.
        {.name = "protection_beside_a_read_says_what_is_not_done",
         .runs = {{.args = {"-p<port>", "-u", "-r0x08000000:16"},
                   .status = 0,
                   .err = "-u comes first and runs instead of the read (-r).\n" + std::string(kBootOk) +
                          "Unlock device..." + kOk}},
         .events = {.in_order = {"unprotect"}, .never = {"read"}}},
        // A boot loader that refuses the erase command: the flash is erased by
        // locking and unlocking. The device starts with every byte 0x00, which
        // the write could not program over without that erase.
        {.name = "write_through_the_alternative_erase",
         .sim_options = {"--fault", "nack-erase", "--fill", "00"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 0,
                   .err = loaded + kBootOk + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." +
                          kOk + writing(kFlash, 0x080000FF) + "." + kOk},
                  {.args = {"-p<port>", "-r0x08000000:0x110"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x110),
                   .out = intel_hex(kFlash, kSmallApp + filled(16, 0xFF))}},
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
         .events = {.in_order = {"erase mass", "hangup", "session", "sync", "get", "write 0x1FFFF800 16",
                                 "reset", "hangup"}}},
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
        // Option bytes off a word boundary cannot be written: without -o the
        // program is, and a line says the option bytes are not.
        {.name = "unaligned_option_bytes_beside_a_program_get_a_line",
         .files = {hex_file("app.hex", kFlash, kSmallApp),
                   hex_file("options.hex", 0x1FFFF802, Bytes{0xAA, 0x55})},
         .runs = {{.args = {"-p<port>", "app.hex", "options.hex"},
                   .status = 0,
                   .err =
                       loading("app.hex") + loading("options.hex") +
                       "The option bytes at 0x1ffff802-0x1ffff803 do not start on a word boundary, so they "
                       "cannot be written.\n" +
                       program_range(0x080000FF) + program_write(0x080000FF)}},
         .events = {.in_order = {"write 0x08000000 256"}, .never = {"write 0x1FFF"}}},
        {.name = "option_bytes_without_o_touch_nothing",
         .files = {options_file},
         .runs = {{.args = {"-p<port>", "options.hex"},
                   .status = 2,
                   .err =
                       options_loaded + kOptionHint + "Nothing else was loaded, so nothing is written.\n"}},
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
                   .out = intel_hex(kOptions, kF1FactoryOptions)}},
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
         .runs = {{.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 6,
                   .err = get_failed("sent a reply to GET that lists more than 18 commands.")}},
         .events = {.in_order = {"fault long-get"}, .never = {"cmd 0x11"}}},
        // The device does not come back after the lock of the alternative
        // erase: result 4, and the hint that it is now protected.
        {.name = "silent_after_the_reset_of_the_alternative_erase",
         .sim_options = {"--fault", "nack-erase", "--fault", "silent-after-reset"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 4,
                   .err = loaded + kBootOk + kAlternativeErase + "Lock device..." + kOk + kProtectedHint}},
         .events = {.in_order = {"protect", "reset", "fault silent-after-reset"},
                    .never = {"unprotect", "cmd 0x31"}}},
    };
}

// Devices that take their time: a boot loader that starts slowly after a
// reset, an unlock whose erase comes after its second ACK, option bytes that
// take longer to program than a normal step's wait.
std::vector<Case> slow_devices()
{
    const std::string loaded = loading("app.hex") + program_range(0x080000FF);
    return {
        // Closing the port after the first run resets the simulated device,
        // which then starts for 2.6 s (an L47x without its LSE crystal): the
        // second run's first two tries come too soon, the third reaches it.
        {.name = "a_boot_loader_that_starts_in_2_6_s_is_reached",
         .side = Side::native_only,
         .sim_options = {"--startup-ms", "2600"},
         .runs = {{.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 0,
                   .err = read_ok(kFlash, 16),
                   .out = intel_hex(kFlash, filled(16, 0xFF))},
                  {.args = {"-p<port>", "-r0x08000000:16"},
                   .status = 0,
                   .err = read_ok(kFlash, 16),
                   .out = intel_hex(kFlash, filled(16, 0xFF))}},
         .events = {.in_order = {"sync", "hangup", "sync-while-starting", "sync-while-starting", "sync",
                                 "read 0x08000000 16"}}},
        // The unlock's second ACK comes before its 3 s erase: the device, a
        // part the table does not know (so no known mass-erase time), is
        // asked whether it is back with a lone 0x7F a second, no reset, and
        // the write follows once it answers.
        {.name = "alternative_erase_on_a_device_that_erases_after_the_unlock",
         .sim_options = {"--fault", "nack-erase", "--erase-ms", "3000", "--fill", "00", "--product-id", "0x999"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 0,
                   .err = loaded + kBootOk +
                          "Product ID 0x999 is not in vantrel's parts table, so its write protection is not "
                          "known.\n" +
                          kAlternativeErase + "Lock device..." + kOk +
                          "Unlock device...<dots>" + kOk + writing(kFlash, 0x080000FF) + "." + kOk,
                   .wait_dots = true}},
         .events = {.in_order = {"nack nack-erase", "protect", "reset", "sync", "unprotect", "reset", "sync",
                                 "write 0x08000000 256"},
                    .never = {"erase", "nack complement"}}},
        // 800 ms to program the option bytes (the simulator's F4 and F7 at
        // their maximum), then the device resets itself and is waited for.
        {.name = "option_bytes_that_take_800_ms_to_program",
         .sim_options = {"--option-ms", "800"},
         .files = {hex_file("options.hex", kOptions, kOptionBytes)},
         .runs = {{.args = {"-p<port>", "options.hex", "-o"},
                   .status = 0,
                   .err = loading("options.hex") + option_range(kOptions, 0x1FFFF80F) + kBootOk +
                          writing(kOptions, 0x1FFFF80F) + "." + kOk}},
         .events = {.in_order = {"write 0x1FFFF800 16", "reset", "sync"}, .never = {"nack"}}},
    };
}

std::vector<Case> ports()
{
    const std::string absent = std::string("<absent-device> could not be opened.\n") + kNoSuchDevice;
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
                   .err = std::string("<port-device> could not be opened.\n") + kInUse},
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
                  // The read wins over the file the settings name, and says so.
                  {.args = {"-r0x08000000:256"},
                   .status = 0,
                   .err = loading("app.hex") +
                          "-r comes first and runs instead of writing the loaded files.\n" +
                          read_ok(kFlash, 256),
                   .out = intel_hex(kFlash, kSmallApp)}}},
        {.name = "settings_beside_the_executable",
         .files = {{"bin/vantrel.ini", "-p<port>\n"}},
         .runs = {read_16}},
        {.name = "settings_in_the_working_directory_come_first",
         .files = {{"work/vantrel.ini", "-p<port>\n"}, {"bin/vantrel.ini", "-p<absent>\n"}},
         .runs = {read_16}},
        // Under Wine the search follows the Windows PATH, not the Unix one.
        {.name = "settings_along_path",
         .side = Side::native_only,
         .files = {{"path/vantrel.ini", "-p<port>\n"}},
         .runs = {read_16}},
        // -u in the settings file would unlock, and so erase, instead of
        // the read or the write the command line asks: refused, and the
        // device is never reached.
        {.name = "protection_in_settings_refused_beside_a_read_or_files",
         .files = {{"work/vantrel.ini", "-p<port>\n-u\n"}, hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-r0x08000000:0x1000"},
                   .status = 1,
                   .err = "-u in vantrel.ini would run instead of the read (-r), and clearing readout "
                          "protection erases the flash.\n" +
                          kUsage},
                  {.args = {"app.hex"},
                   .status = 1,
                   .err = loading("app.hex") +
                          "-u in vantrel.ini would run instead of writing the loaded files, and clearing "
                          "readout protection erases the flash.\n" +
                          kUsage}},
         .events = {.never = {"session"}}},
        // Notepad saves vantrel.ini with a byte-order mark before the first
        // item, and with CR LF line ends.
        {.name = "settings_file_with_a_byte_order_mark",
         .files = {{"work/vantrel.ini", "\xEF\xBB\xBF"
                                        "app.hex\r\n"},
                   hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>"}, .status = 0, .err = kWriteSmallApp}},
         .events = {.in_order = {"erase mass", "write 0x08000000 256"}}},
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
                   .err = std::string("<absent-device> could not be opened.\n") + kNoSuchDevice + kPause}}},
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

// What the caller leaves the tool, and what the tool refuses: the port
// carries nothing but the protocol, and no run reports work it did not do.
std::vector<Case> callers_and_refusals()
{
    const std::vector<std::string> no_stray_bytes = {"nack", "protect", "unprotect"};
    const auto read_16_through = [](const std::string& port) {
        return Run{.args = {port, "-r0x08000000:16"},
                   .status = 0,
                   .err = read_ok(kFlash, 16),
                   .out = intel_hex(kFlash, filled(16, 0xFF))};
    };
    return {
        // With a standard stream closed, the port must not take its place.
        {.name = "closed_standard_streams_keep_the_port_clean",
         .side = Side::native_only,
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"}, .status = 0, .err = "", .closed = {2}},
                  {.args = {"-p<port>", "app.hex"}, .status = 0, .err = "", .closed = {0, 1, 2}},
                  // A dump with nowhere to go is a failed read.
                  {.args = {"-p<port>", "-r0x08000000:256"},
                   .status = 3,
                   .err = read_ok(kFlash, 256) + "Could not write the memory dump to standard output.\n",
                   .closed = {1}},
                  {.args = {"-p<port>", "-r0x08000000:256"},
                   .status = 0,
                   .err = "",
                   .out = intel_hex(kFlash, kSmallApp),
                   .closed = {0, 2}}},
         .events = {.in_order = {"session", "sync", "erase mass", "write 0x08000000 256", "session", "sync",
                                 "erase mass", "write 0x08000000 256", "read 0x08000000 256",
                                 "read 0x08000000 256"},
                    .never = no_stray_bytes}},
        // An external flash's data are listed as not written; the program is.
        {.name = "dropped_data_listed_and_the_write_goes_on",
         .files = {hex_file("app.hex", kFlash, kSmallApp),
                   hex_file("qspi.hex", 0x90000000, pattern(0x200, 3))},
         .runs = {{.args = {"-p<port>", "app.hex", "qspi.hex"},
                   .status = 0,
                   .err = loading("app.hex") + loading("qspi.hex") +
                          "Not written, outside flash and the option bytes: 0x90000000-0x900001ff.\n" +
                          program_range(0x080000FF) + program_write(0x080000FF)}},
         .events = {.in_order = {"write 0x08000000 256"}, .never = no_stray_bytes}},
        // Images that cannot be written as they are never reach the device.
        {.name = "images_that_cannot_be_written_touch_nothing",
         .files = {hex_file("behind.hex", 0x08004000, kSmallApp), hex_file("avr.hex", 0, kSmallApp),
                   hex_file("big.hex", 0x08200000, kSmallApp)},
         .runs =
             {{.args = {"-p<port>", "behind.hex"},
               .status = 2,
               .err = loading("behind.hex") +
                      "The program at 0x08004000-0x080040ff does not start at 0x08000000, where the device "
                      "starts it.\n"
                      "With -e, vantrel writes the program there and keeps the rest of the flash.\n"},
              {.args = {"-p<port>", "avr.hex"},
               .status = 2,
               .err = loading("avr.hex") +
                      "Not written, outside flash and the option bytes: 0x00000000-0x000000ff.\n"
                      "No data lie in flash (0x08000000-0x081fffff) or the option bytes "
                      "(0x1ff80000-0x1fffffff).\n"},
              {.args = {"-p<port>", "big.hex"},
               .status = 2,
               .err =
                   loading("big.hex") +
                   "Data at 0x08200000-0x082000ff lie in flash above the first 2 MiB, which is all that is "
                   "written.\n"}},
         .events = {.never = {"session"}}},
        {.name = "version_and_help_open_no_port",
         .files = {{"work/vantrel.ini", "-p<port>\n-l\n"}},
         .runs = {{.args = {"--version"}, .status = 0, .err = "", .out = "vantrel " VANTREL_VERSION "\n"},
                  {.args = {"-l", "-h"}, .status = 0, .err = "", .out = kUsage}},
         .events = {.never = {"session"}}},
        // COMn, as Windows users name their ports.
        {.name = "com_port_names",
         .side = Side::wine_only,
         .runs = {read_16_through("-pCOM<port>"), read_16_through("-pcom<port>:57600")}},
    };
}

// -v: the program is read back and compared after the write. The simulator's
// flip-bit fault stores one wrong bit and still acknowledges the block, which
// only a read-back shows.
std::vector<Case> verify_after_write()
{
    const std::string loaded = loading("app.hex") + program_range(0x080010FE);
    const std::string written = std::string(kBootOk) + kEraseOk + writing(kFlash, 0x080010FE) + ".." + kOk;
    // The write rounds the range up to the end of its word; those bytes are compared too.
    const std::string verify = verifying(kFlash, 0x080010FF);
    Bytes flipped = kAppWritten;
    flipped[0x105] ^= 1 << 3;
    return {
        {.name = "verify_passes",
         .files = {hex_file("app.hex", kFlash, kApp)},
         .runs = {{.args = {"-p<port>", "-v", "app.hex"},
                   .status = 0,
                   .err = loaded + written + verify + ".." + kOk}},
         .events = {.in_order = {"write 0x08001000 256", "read 0x08000000 256", "read 0x08001000 256"},
                    .never = {"nack", "fault"}}},
        {.name = "verify_finds_a_wrong_bit_that_the_write_does_not",
         .sim_options = {"--fault", "flip-bit=0x08000105:3"},
         .files = {hex_file("app.hex", kFlash, kApp)},
         .runs = {{.args = {"-p<port>", "-v", "app.hex"},
                   .status = 3,
                   .err = loaded + written + verify + "." + kFailed + "Verify failed at 0x08000105.\n"},
                  {.args = {"-p<port>", "app.hex"}, .status = 0, .err = loaded + written},
                  {.args = {"-p<port>", "-r0x08000000:0x1100"},
                   .status = 0,
                   .err = read_ok(kFlash, 0x1100),
                   .out = intel_hex(kFlash, flipped)}},
         .events = {.in_order = {"fault flip-bit", "read 0x08000100 256", "session", "fault flip-bit"}}},
        // Option bytes are not read back: their write resets the device. The
        // program is verified before it.
        {.name = "verify_with_option_bytes",
         .files = {hex_file("app.hex", kFlash, kApp), hex_file("options.hex", kOptions, kOptionBytes)},
         .runs = {{.args = {"-p<port>", "-v", "-o", "app.hex", "options.hex"},
                   .status = 0,
                   .err = loading("app.hex") + loading("options.hex") + program_range(0x080010FE) +
                          option_range(kOptions, 0x1FFFF80F) + written + verify + ".." + kOk +
                          writing(kOptions, 0x1FFFF80F) + "." + kOk +
                          "The option bytes are not read back: writing them resets the device.\n"}},
         .events = {.in_order = {"write 0x08001000 256", "read 0x08001000 256", "write 0x1FFFF800 16",
                                 "reset"},
                    .never = {"read 0x1FFFF800"}}},
    };
}

// Write protection: the boot loader acknowledges what a protected unit
// ignores, so vantrel finds it by the part's bits; the two commands.
std::vector<Case> write_protection()
{
    const std::string f4_shown = "<commands>\nProduct ID 0x413: STM32F40x/41x.\n"
                                 "Boot loader V9.1 (ID 0x91), protocol 3.1.\n"
                                 "Flash: 1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors.\n"
                                 "Option bytes: 0x1fffc000-0x1fffc00f.\n"
                                 "Unique device ID: 0C0B0A090807060504030201.\n"
                                 "Reading is allowed: readout protection is not set.\n";
    return {
        // F1: four 1 KiB pages a code. -e refuses before erasing; once
        // unprotected, the write goes through.
        {.name = "unprotect_then_write",
         .sim_options = {"--part", "F1", "--write-protected", "0"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "-e", "app.hex"},
                   .status = 4,
                   .err = loading("app.hex") + program_range(0x080000FF) + kBootOk +
                          "Page 0 is write-protected: --write-unprotect removes the protection.\n"},
                  {.args = {"-p<port>", "--write-unprotect"},
                   .status = 0,
                   .err = std::string(kBootOk) + "Removing write protection...OK.\n"},
                  {.args = {"-p<port>", "-e", "-v", "app.hex"},
                   .status = 0,
                   .err = loading("app.hex") + program_range(0x080000FF) + kBootOk +
                          "Erasing flash memory 0x08000000-0x080003ff (1 page)...OK.\n" +
                          writing(kFlash, 0x080000FF) + "." + kOk + verifying(kFlash, 0x080000FF) + "." + kOk}},
         .events = {.in_order = {"read 0x1FFFF808 8", "session", "cmd 0x73", "write-unprotect", "reset", "sync",
                                 "session", "erase pages", "write 0x08000000 256"},
                    .never = {"erase mass", "write-ignored"}}},
        // Start-end areas (G0, RM0454): -i reads WRP1A and WRP1B, and -e
        // refuses before erasing a protected page, which blank or not would
        // take every block and keep none.
        {.name = "area_protection_shown_and_refused",
         .side = Side::native_only,
         .sim_options = {"--part", "G0", "--write-protected", "2-5"},
         .files = {hex_file("app.hex", 0x08001000, kSmallApp)},
         .runs = {{.args = {"-p<port>", "-i"},
                   .status = 0,
                   .err = std::string(kBootOk) + kG0Shown + "Write protection: pages 2-5.\n"
                          "Option fields: RDP level 0 (0xAA), nRST_STOP=1, nRST_STDBY=1, IWDG_SW=1, IWDG_STOP=1, "
                          "IWDG_STDBY=1, WWDG_SW=1, RAM_PARITY_CHECK=1, nBOOT_SEL=1, nBOOT1=1, nBOOT0=1.\n"
                          "The BOOT0 pin is ignored (nBOOT_SEL=1), and with nBOOT0=1 a reset starts the boot "
                          "loader only while the flash is empty: --option=nBOOT_SEL=0 gives the pin back.\n"},
                  {.args = {"-p<port>", "-e", "app.hex"},
                   .status = 4,
                   .err = loading("app.hex") + "Loaded program address range is " +
                          address_range(0x08001000, 0x080010FF) + ".\n" + kBootOk +
                          "Page 2 is write-protected: --write-unprotect removes the protection.\n"}},
         .events = {.in_order = {"read 0x1FFF7818 16"}, .never = {"erase pages", "write 0x08001000 256"}}},
        // F42x/43x bank 2 (RM0090 Table 17): its nWRP at 0x1FFEC008 names sectors 12-23.
        {.name = "f42x_bank_2_protection_shown",
         .side = Side::native_only,
         .sim_options = {"--part", "F429", "--write-protected", "1,12-13"},
         .runs = {{.args = {"-p<port>", "-i"},
                   .status = 0,
                   .err = std::string(kBootOk) +
                          "<commands>\nProduct ID 0x419: STM32F42x/43x.\n"
                          "Boot loader V9.1 (ID 0x91), protocol 3.1.\n"
                          "Flash: 2048 KiB at 0x08000000, 2 banks of 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB "
                          "sectors.\n"
                          "Option bytes: 0x1fffc000-0x1fffc00f, and bank 2's at 0x1ffec000-0x1ffec00f (-o writes "
                          "one area a run).\n"
                          "Unique device ID: 0C0B0A090807060504030201.\n"
                          "Reading is allowed: readout protection is not set.\n"
                          "Write protection: sectors 1, 12-13.\n"
                          "Option fields: RDP level 0 (0xAA), nRST_STDBY=1, nRST_STOP=1, WDG_SW=1, BOR_LEV=3, "
                          "BFB2=0, DB1M=0.\n"}},
         .events = {.in_order = {"read 0x1FFFC008 2", "read 0x1FFEC008 2"}}},
        // F4: a sector a code; -i shows them; a code the part does not have
        // is refused before WRITE PROTECT is sent.
        {.name = "protect_codes_shown_and_refused",
         .side = Side::native_only,
         .sim_options = {"--part", "F4"},
         .runs = {{.args = {"-p<port>", "--write-protect=0-1"},
                   .status = 0,
                   .err = std::string(kBootOk) + "Setting write protection...OK.\n"},
                  {.args = {"-p<port>", "-i"},
                   .status = 0,
                   .err = std::string(kBootOk) + f4_shown + "Write protection: sectors 0-1.\n" + kF4OptionFields},
                  {.args = {"-p<port>", "--write-protect=12"},
                   .status = 4,
                   .err = std::string(kBootOk) +
                          "The STM32F40x/41x takes write protection codes 0-11, and 12 is not one: nothing was "
                          "sent.\n"}},
         .events = {.in_order = {"cmd 0x63", "write-protect", "reset"}}},
        // The F4 does not mass-erase while a sector is protected, and says
        // nothing of it: -i shows the sector, and the write refuses before
        // the mass erase.
        {.name = "protected_F4_shown_and_refused_before_the_mass_erase",
         .side = Side::native_only,
         .sim_options = {"--part", "F4", "--erase-ms", "0", "--write-protected", "0"},
         .files = {hex_file("app.hex", kFlash, kApp)},
         .runs = {{.args = {"-p<port>", "-i", "-v", "app.hex"},
                   .status = 4,
                   .err = loading("app.hex") + program_range(0x080010FE) + kBootOk + f4_shown +
                          "Write protection: sector 0.\n" + kF4OptionFields +
                          "Sector 0 is write-protected: --write-unprotect removes the protection.\n"
                          "On the STM32F40x/41x a write-protected unit stops the whole mass erase, which the boot "
                          "loader acknowledges all the same; -e erases only the pages or sectors the files "
                          "cover.\n"}},
         .events = {.never = {"cmd 0x44", "cmd 0x31"}}},
    };
}

void append(std::vector<Case>& all, std::vector<Case> more)
{
    for (Case& one : more)
        all.push_back(std::move(one));
}

}   // namespace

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

std::string verifying(unsigned low, unsigned high)
{
    return "Verifying memory " + address_range(low, high) + ".\n";
}

std::string stopped_at(unsigned address)
{
    char text[64];
    std::snprintf(text, sizeof text, "The transfer stopped at the block at 0x%08x.\n", address);
    return text;
}

// A rate the port cannot run at: Wine turns what Linux cannot make on a
// pseudo-terminal into a failed SetCommState, as a Windows driver does.
// (Natively a pseudo-terminal takes any rate.) The device is left alone.
std::vector<Case> port_refusals()
{
    return {
        {.name = "a_rate_the_driver_refuses",
         .side = Side::wine_only,
         .runs = {{.args = {"-p<port>:3", "-r0x08000000:16"},
                   .status = 5,
                   .err = "<port-device> could not be set to 3 bit/s.\n"
                          "Choose a speed the adapter supports, such as 115200.\n"}},
         .events = {.never = {"session"}}},
    };
}

// A low line speed: every wait covers the wire time of what was sent and
// what is expected (a 256-byte block takes 2.4 s at 1200 bit/s). And stray
// bytes on the line, which are noise and never a refusal: the erase must not
// turn to locking the device.
std::vector<Case> hostile_line()
{
    const std::string loaded = loading("app.hex") + program_range(0x080000FF);
    const std::string written = std::string(kBootOk) + kEraseOk + writing(kFlash, 0x080000FF) + "." + kOk;
    const std::string verified = verifying(kFlash, 0x080000FF) + "." + kOk;
    // The erase line: "<dots>" for a long erase.
    const auto slow_round_trip = [&](const std::string& port, const std::string& erase) {
        return std::vector<Run>{
            {.args = {"-p<port>:" + port, "-v", "app.hex"},
             .status = 0,
             .err = loaded + kBootOk + erase + writing(kFlash, 0x080000FF) + "." + kOk + verified,
             .wait_dots = true},
            {.args = {"-p<port>:" + port, "-r0x08000000:0x100"},
             .status = 0,
             .err = read_ok(kFlash, 0x100),
             .out = intel_hex(kFlash, kSmallApp)}};
    };
    return {
        {.name = "write_verify_and_read_at_1200_bit_per_s",
         .sim_options = {"--baud", "1200"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = slow_round_trip("1200", kEraseOk),
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "read 0x08000000 256", "session",
                                 "read 0x08000000 256"},
                    .never = {"nack"}}},
        // The slowest part at its slowest: a 64 s mass erase, option bytes
        // that take 800 ms.
        {.name = "write_verify_and_read_at_2400_bit_per_s_on_the_slowest_part",
         .side = Side::native_only,
         .sim_options = {"--part", "F7", "--max-timings", "--baud", "2400"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = slow_round_trip("2400", "Erasing flash memory...<dots>OK.\n"),
         .events = {.in_order = {"erase mass", "write 0x08000000 256", "read 0x08000000 256", "session",
                                 "read 0x08000000 256"},
                    .never = {"nack"}}},
        // Longer than a read's deadline, and well short of the 2 s after
        // which the wait prints its first dot.
        {.name = "a_stray_byte_during_the_mass_erase",
         .sim_options = {"--erase-ms", "1200", "--fault", "stray-at=erase-param@50"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 0,
                   .err = loaded + kBootOk + kEraseOk + "Ignored 1 stray byte on the line (0x00).\n" +
                          writing(kFlash, 0x080000FF) + "." + kOk}},
         .events = {.in_order = {"fault stray-at=erase-param:1", "erase mass", "write 0x08000000 256"},
                    .never = {"cmd 0x82", "cmd 0x92", "nack"}}},
        {.name = "a_stray_byte_after_the_get_reply",
         .sim_options = {"--fault", "stray-at=get"},
         .files = {hex_file("app.hex", kFlash, kSmallApp)},
         .runs = {{.args = {"-p<port>", "app.hex"},
                   .status = 0,
                   .err = loaded + written,
                   .drops_stray_note = true}},
         .events = {.in_order = {"cmd 0x00", "fault stray-at=get:1", "erase mass", "write 0x08000000 256"},
                    .never = {"cmd 0x82", "cmd 0x92", "nack"}}},
    };
}

std::vector<Case> table_cases()
{
    std::vector<Case> all;
    append(all, write_and_read());
    append(all, protection());
    append(all, option_bytes());
    append(all, device_faults());
    append(all, slow_devices());
    append(all, ports());
    append(all, settings_files());
    append(all, wait_on_exit());
    append(all, line_ends());
    append(all, callers_and_refusals());
    append(all, verify_after_write());
    append(all, write_protection());
    append(all, confirm_cases());
    append(all, port_refusals());
    append(all, go_cases());
    append(all, boot_loader_cases());
    append(all, option_field_cases());
    append(all, hostile_line());
    append(all, wait_cases());
    return all;
}
