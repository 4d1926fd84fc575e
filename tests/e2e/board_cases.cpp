// The board behind the adapter (vantrel-sim --rfc2217): NRST and BOOT0
// driven by DTR and RTS as each of the eight wirings; --probe finding every
// one of them, a three-wire cable, a part not to be reset and a silent
// board; every operation with the swapped lines (-c4 to -c7); and adapters
// that echo what they send.

#include "tests/e2e/cases.h"

#include <string>

namespace {

constexpr unsigned kFlash = 0x08000000;

// 0x00 to 0x0F.
const Bytes kData = [] {
    Bytes bytes;
    for (std::uint8_t i = 0; i < 16; ++i)
        bytes.push_back(i);
    return bytes;
}();
const std::string kEcho =
    "The adapter echoes what it sends (a half-duplex or one-wire link): the echo is read and checked.\n";

std::string trying(const std::string& what, const char* outcome)
{
    return "Trying " + what + "..." + outcome + "\n";
}

const char* const kNoAnswer = "no answer.";
const char* const kAnswered = "the boot loader answered.";
const char* const kListening = "only a boot loader that was already listening answered (NACK).";
const char* const kUnconfirmed = "an answer that a second reset did not repeat.";

std::string found(unsigned c)
{
    const std::string value = "-c" + std::to_string(c);
    return "The boot loader answered with " + value + ": put " + value + " in vantrel.ini, or pass it.\n";
}

// --probe on a board wired as -c<wiring>, from the default -c0: the lines
// of the tries up to the one that fits, where some other wiring's reset
// happens to start the boot loader (without a reset, or unconfirmed, or
// listening already after such a start).
struct ProbeRow {
    unsigned wiring;
    bool without_reset;   // opening the port starts the boot loader
    std::vector<std::pair<unsigned, const char*>> others;   // tries that are not "no answer."
};

Case probe_case(const ProbeRow& row)
{
    std::string err = trying("without a reset", row.without_reset ? kAnswered : kNoAnswer);
    for (unsigned c = 0; c < row.wiring; ++c) {
        const char* outcome = kNoAnswer;
        for (const auto& [value, text] : row.others)
            if (value == c)
                outcome = text;
        err += trying("-c" + std::to_string(c), outcome);
    }
    err += trying("-c" + std::to_string(row.wiring), kAnswered) + found(row.wiring);
    return {.name = "probe_finds_wiring_" + std::to_string(row.wiring),
            .side = Side::native_only,
            .sim_options = {"--wiring", std::to_string(row.wiring)},
            .runs = {{.args = {"-p<port>", "--probe"}, .status = 0, .err = err},
                     // The wiring it named works for a run of its own.
                     {.args = {"-p<port>", "-c" + std::to_string(row.wiring), "-r0x08000000:16"},
                      .status = 0,
                      .err = std::string(kBootOk) + reading(kFlash, 0x0800000F) + "." + kOk,
                      .out = intel_hex(kFlash, filled(16, 0xFF))}},
            .events = {.never = {"erase", "write", "protect"}},
            .board = true};
}

// Every operation through the swapped lines.
Case operations_case(unsigned c)
{
    const std::string wiring = "-c" + std::to_string(c);
    const std::string written = loading("app.hex") + program_range(0x0800000F) + kBootOk + kEraseOk +
                                writing(kFlash, 0x0800000F) + "." + kOk;
    return {.name = "every_operation_with_" + wiring.substr(1),
            .side = Side::native_only,
            .sim_options = {"--wiring", std::to_string(c)},
            .files = {{"work/app.hex", intel_hex(kFlash, kData)}},
            .runs = {{.args = {"-p<port>", wiring, "-v", "app.hex"},
                      .status = 0,
                      .err = written + verifying(kFlash, 0x0800000F) + "." + kOk},
                     {.args = {"-p<port>", wiring, "-r0x08000000:16"},
                      .status = 0,
                      .err = std::string(kBootOk) + reading(kFlash, 0x0800000F) + "." + kOk,
                      .out = intel_hex(kFlash, kData)},
                     {.args = {"-p<port>", wiring, "-g"},
                      .status = 0,
                      .err = std::string(kBootOk) + "Starting the program at 0x08000000..." + kOk},
                     {.args = {"-p<port>", wiring, "--write-unprotect"},
                      .status = 0,
                      .err = std::string(kBootOk) + "Removing write protection..." + kOk},
                     {.args = {"-p<port>", wiring, "-l"}, .status = 0, .err = std::string(kBootOk) + "Lock device..." + kOk},
                     {.args = {"-p<port>", wiring, "-u"},
                      .status = 0,
                      .err = std::string(kBootOk) + "Unlock device..." + kOk}},
            .events = {.in_order = {"boot-loader-starts", "write 0x08000000 16", "read 0x08000000 16",
                                    "go 0x08000000", "protect", "unprotect"},
                       .never = {"nack"}},
            .board = true};
}

}   // namespace

std::vector<Case> board_cases()
{
    std::vector<Case> cases;
    // What the model's other wirings do on each board: -c2 and -c6 boards
    // start their boot loader as the port opens (both lines asserted); on a
    // -c4 board -c2's reset starts it once, and -c7's board sees the same of -c0.
    for (const ProbeRow& row :
         {ProbeRow{0, false, {}}, ProbeRow{1, false, {}}, ProbeRow{2, true, {}}, ProbeRow{3, false, {}},
          ProbeRow{4, false, {{2, kUnconfirmed}, {3, kListening}}}, ProbeRow{5, false, {}},
          ProbeRow{6, true, {}}, ProbeRow{7, false, {{0, kUnconfirmed}, {1, kListening}}}})
        cases.push_back(probe_case(row));
    for (unsigned c = 4; c < 8; ++c)
        cases.push_back(operations_case(c));

    std::string all_listening;
    for (unsigned c = 0; c < 8; ++c)
        all_listening += trying("-c" + std::to_string(c), kListening);
    cases.push_back(
        {.name = "probe_of_a_three_wire_cable",
         .side = Side::native_only,
         .sim_options = {"--no-control-lines"},
         .runs = {{.args = {"-p<port>", "--probe"},
                   .status = 0,
                   .err = trying("without a reset", kAnswered) + all_listening +
                          "The boot loader answered only without a reset: the control lines do not reach the "
                          "board, so use -g to start the program (see the README's three-wire section).\n"}},
         .board = true});
    // A G07x that listens already is not reset: it may have entered its boot
    // loader through the empty-flash check.
    cases.push_back({.name = "probe_leaves_a_g0_that_listens_unreset",
                     .side = Side::native_only,
                     .sim_options = {"--part", "G0", "--no-control-lines"},
                     .runs = {{.args = {"-p<port>", "--probe"},
                               .status = 0,
                               .err = trying("without a reset", kAnswered) +
                                      "The boot loader was already listening, on a part (ID 0x460) that is not "
                                      "to be reset while its flash is not programmed (AN2606): the wiring is not "
                                      "probed. Probe it after a power cycle into the program.\n"}},
                     .events = {.in_order = {"cmd 0x02"}, .never = {"cmd 0x00"}},
                     .board = true});
    // One whose GET ID is refused may be such a part too.
    cases.push_back({.name = "probe_leaves_an_unnamed_part_that_listens_unreset",
                     .side = Side::native_only,
                     .sim_options = {"--no-control-lines", "--commands", "00,01,11,21,31,44,63,73,82,92"},
                     .runs = {{.args = {"-p<port>", "--probe"},
                               .status = 4,
                               .err = trying("without a reset", kAnswered) +
                                      "The boot loader was already listening, and GET ID did not name the part: "
                                      "it is not reset, as it may be one that is not to be reset while its flash "
                                      "is not programmed (AN2606). Probe it after a power cycle into the "
                                      "program.\n"}},
                     .events = {.never = {"cmd 0x00"}},
                     .board = true});
    std::string silent = trying("without a reset", kNoAnswer);
    for (unsigned c = 0; c < 8; ++c)
        silent += trying("-c" + std::to_string(c), kNoAnswer);
    cases.push_back(
        {.name = "probe_of_a_silent_board",
         .side = Side::native_only,
         .sim_options = {"--fault", "silent"},
         .runs = {{.args = {"-p<port>", "--probe"},
                   .status = 6,
                   .err = silent +
                          "No -c value reached the boot loader. Check the wiring (README, \"Wiring\" and \"Which "
                          "-c\").\nWhat the tries could not rule out:\n"
                          "- TX and RX swapped: the adapter's TXD goes to the chip's RX, its RXD to the chip's "
                          "TX.\n"
                          "- BOOT0 held low: a jumper or a pull-down stronger than the adapter's line.\n"
                          "- A boot loader slower to start than 1 s after the reset (AN2606 gives up to 2.56 s): "
                          "a normal run waits for it, so try a run with each -c.\n"
                          "- On a G0 or C0, option bytes that make the chip ignore BOOT0 (nBOOT_SEL = 1): the "
                          "boot loader then starts only as AN2606's boot pattern for the part says, with nBOOT0 "
                          "= 0, or with nBOOT0 = 1 while the flash is empty. A power cycle may help.\n"}},
         .board = true});

    // An adapter that echoes: a write with its verify, a read, the probe,
    // a failure, and a collision.
    const std::string written = loading("app.hex") + program_range(0x0800000F) + kBootOk + kEcho + kEraseOk +
                                writing(kFlash, 0x0800000F) + ".";
    cases.push_back({.name = "echoing_adapter_write_verify_read_and_probe",
                     .side = Side::native_only,
                     .sim_options = {"--wiring", "3", "--echo"},
                     .files = {{"work/app.hex", intel_hex(kFlash, kData)}},
                     .runs = {{.args = {"-p<port>", "-c3", "-v", "app.hex"},
                               .status = 0,
                               .err = written + kOk + verifying(kFlash, 0x0800000F) + "." + kOk},
                              {.args = {"-p<port>", "-c3", "-r0x08000000:16"},
                               .status = 0,
                               .err = std::string(kBootOk) + kEcho + reading(kFlash, 0x0800000F) + "." + kOk,
                               .out = intel_hex(kFlash, kData)},
                              {.args = {"-p<port>", "-c3", "--probe"},
                               .status = 0,
                               .err = trying("without a reset", kNoAnswer) + trying("-c3", kAnswered) +
                                      found(3) + kEcho}},
                     .events = {.never = {"nack"}},
                     .board = true});
    cases.push_back({.name = "echoing_adapter_read_of_a_protected_device",
                     .sim_options = {"--echo", "--protected"},
                     .runs = {{.args = {"-p<port>", "-r0x08000000:16"},
                               .status = 3,
                               .err = std::string(kBootOk) + kEcho + reading(kFlash, 0x0800000F) + "." + kFailed +
                                      kProtectedHint}}});
    // The block's 14th byte, 0x0D, the first of that value the run sends:
    // the device takes it as sent, and its echo comes back changed.
    cases.push_back({.name = "echoing_adapter_collision",
                     .sim_options = {"--echo", "--echo-collision", "0D"},
                     .files = {{"work/app.hex", intel_hex(kFlash, kData)}},
                     .runs = {{.args = {"-p<port>", "app.hex"},
                               .status = 3,
                               .err = written + kFailed + stopped_at(kFlash) +
                                      "The echo of 0x0D came back as 0x57: something else sends on the "
                                      "half-duplex line at the same time.\n"}}});
    return cases;
}
