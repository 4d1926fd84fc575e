// --option=NAME=VALUE: a change of one field on each family that allows
// one, read back whole so that nothing else moved; every refusal, with
// nothing written; a read-back that differs; the boot loader that does not
// launch new option bytes.

#include "tests/e2e/cases.h"
#include "tests/front/usage_text.h"

#include <cstdint>

namespace {

// Builds the list of end-to-end cases for --option, each stating the tool's arguments, exit
// status, exact output and simulator events. The helpers first turn option words into byte images,
// with or without complements. From these, round trips get a read before the change and one after
// it, while refusals expect an explanation and no write command. The runs of one case share a
// simulated device, so a later run meets what an earlier one stored; separate cases start afresh.
// Expected images are written out by hand, so a change to a factory word has to be carried into
// the matching results.
struct Family {
    // Passed to the simulator as --part; round_trip also looks at its first letter to choose the
    // write address it expects.
    const char* part;
    // Start of the option area, used both as the read address and as the first address of the
    // expected hex dump.
    std::uint32_t base;
    Bytes factory;   // the option area as the simulator starts it
};

// Overwrites four bytes in place without a bounds check, so offset + 3 must lie inside the area.
void put_word(Bytes& area, std::size_t offset, std::uint32_t word)
{
    // Lowest byte first, as the device's memory holds it: 0xDFFFE1AA at offset 0 becomes AA E1 FF
    // DF, so bits 31 to 24 land in byte 3.
    for (std::size_t i = 0; i < 4; ++i)
        area[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Words, each followed by its complement where pairs is set, in erased bytes.
Bytes area(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint32_t>> words, bool pairs)
{
    // Bytes that no word covers stay 0xFF and are compared too, since the read-back covers the
    // whole area.
    Bytes bytes(size, 0xFF);
    for (const auto& [offset, word] : words) {
        // With pairs set an entry takes eight bytes, so offsets must be at least 8 apart; a closer
        // word would overwrite the complement before it.
        put_word(bytes, offset, word);
        if (pairs)
            put_word(bytes, offset + 4, ~word);
    }
    return bytes;
}

// The first word is followed at 0x04 by 0x20001E55. Bit 24 is nBOOT_SEL, set here, which is why
// clearing it turns 0xDF into 0xDE in the top byte.
const Bytes kG0 = area(128, {{0x00, 0xDFFFE1AA}, {0x18, 0x000000FF}, {0x20, 0x000000FF}}, true);
// The zero words have to be listed: an entry of 0 stores 00000000 and then FFFFFFFF, whereas an
// offset left out would read as erased in both halves.
const Bytes kC0 = area(128,
                       {{0x00, 0x3FEFFEAA},
                        {0x08, 0x000001FF},
                        {0x10, 0x00000000},
                        {0x18, 0x0000007F},
                        {0x20, 0x0000007F},
                        {0x28, 0x000001FF},
                        {0x30, 0x00000000},
                        {0x70, 0x00000000}},
                       true);
// No complements here, so bytes 4 to 7 and 12 to 15 simply stay 0xFF. Setting pairs would put
// zeros there and the first read would no longer match.
const Bytes kF4 = area(16, {{0x0, 0xFFFFAAFF}, {0x8, 0xFFFFFFFF}}, false);

// A run that dumps the whole area and expects exactly these bytes as Intel HEX. The arguments are
// decimal: the G0's area is asked for as -r536836096:128.
Run read_area(std::uint32_t base, const Bytes& bytes)
{
    // Must not be 0: the last address below is inclusive, base + count - 1, so 128 bytes from
    // 0x1FFF7800 end at 0x1FFF787F, and an empty area would end before it starts.
    const auto count = static_cast<unsigned>(bytes.size());
    return {.args = {"-p<port>", "-r" + std::to_string(base) + ":" + std::to_string(count)},
            .err = std::string(kBootOk) + reading(base, base + count - 1) + dots(1) + kOk,
            .out = intel_hex(base, bytes)};
}

// Reads the area, changes it with --option, then reads it again in a run of its own. The first
// read proves the starting image, so a difference in the last one comes from the change. Each
// entry in lines must end with its own newline, because the closing message is appended directly.
Case round_trip(const std::string& name, const Family& family, const std::string& assignment,
                const std::string& lines, const Bytes& after)
{
    // Events are matched by their beginnings and in order, with others allowed between, so the
    // last "read" has to come after the reset. The write address depends only on whether the part
    // starts with F; a family with another base needs this choice extended as well as its Family
    // entry.
    return {.name = name,
            .sim_options = {"--part", family.part},
            .runs = {read_area(family.base, family.factory),
                     {.args = {"-p<port>", "--option=" + assignment},
                      .err = std::string(kBootOk) + lines + "Option bytes...OK.\n"},
                     read_area(family.base, after)},
            .events = {.in_order = {"read",
                                    "write 0x" + std::string(family.part[0] == 'F' ? "1FFFC000" : "1FFF7800"),
                                    "reset", "read"}}};
}

// A refusal: 4 and the reason, and no WRITE MEMORY at all.
Case refusal(const std::string& name, std::vector<std::string> sim_options, const std::string& assignment,
             const std::string& reason)
{
    // The boot loader's greeting is expected before the reason, so the refusal comes after the
    // connection is made. The reason is given without a trailing space or newline, as the closing
    // sentence adds both. The ban on the write command covers the case's whole event log, so this
    // helper does not suit a case that writes first.
    return {.name = "option_refused_" + name,
            .side = Side::native_only,
            .sim_options = std::move(sim_options),
            .runs = {{.args = {"-p<port>", "--option=" + assignment},
                      .status = 4,
                      .err = std::string(kBootOk) + reason + " Nothing was written.\n"}},
            .events = {.never = {"cmd 0x31"}}};
}

}   // namespace

// Cases are independent of each other, so their order here does not matter; the order of runs
// within a case does.
std::vector<Case> option_field_cases()
{
    // Only parts with a round trip need a Family; the refusals name their part directly, since
    // they compare no image.
    const Family g0{"G0", 0x1FFF7800, kG0};
    const Family c0{"C0", 0x1FFF7800, kC0};
    const Family f4{"F4", 0x1FFFC000, kF4};
    // The expected words differ from the factory ones only in the named fields. On the C0,
    // 0x3FEFFEAA becomes 0x2EEEFEAA: bits 24 and 16 clear for the two switches, and bit 28 clears
    // as NRST_MODE goes from 3 to 1. On the F4, bit 5 clears, so FF becomes DF. In the read-back
    // case the G0's top byte is sent as 0xDE and the fault flips its bit 1, giving 0xDC, so nBOOT1
    // reads 0.
    std::vector<Case> cases = {
        // The G0's trap: nBOOT_SEL set at the factory ignores BOOT0. -i says
        // so; --option gives the pin back, and nothing else moves.
        round_trip("option_nboot_sel_given_back_on_the_G0", g0, "nBOOT_SEL=0", "nBOOT_SEL: 1 -> 0.\n",
                   area(128, {{0x00, 0xDEFFE1AA}, {0x18, 0x000000FF}, {0x20, 0x000000FF}}, true)),
        // Names match without regard to case; each field is named as RM0490 spells it.
        round_trip("option_three_fields_on_the_C0", c0, "nboot_sel=0,iwdg_sw=0,NRST_MODE=1",
                   "NBOOT_SEL: 1 -> 0.\nIWDG_SW: 1 -> 0.\nNRST_MODE: 3 -> 1.\n",
                   area(128,
                        {{0x00, 0x2EEEFEAA},
                         {0x08, 0x000001FF},
                         {0x10, 0x00000000},
                         {0x18, 0x0000007F},
                         {0x20, 0x0000007F},
                         {0x28, 0x000001FF},
                         {0x30, 0x00000000},
                         {0x70, 0x00000000}},
                        true)),
        round_trip("option_watchdog_on_the_F4", f4, "WDG_SW=0", "WDG_SW: 1 -> 0.\n",
                   area(16, {{0x0, 0xFFFFAADF}, {0x8, 0xFFFFFFFF}}, false)),
        // -i after the change: the pin counts again, and no line says otherwise.
        {.name = "option_change_shown_by_i",
         .side = Side::native_only,
         .sim_options = {"--part", "G0"},
         .runs =
             {{.args = {"-p<port>", "--option=nBOOT_SEL=0"},
               .err = std::string(kBootOk) + "nBOOT_SEL: 1 -> 0.\nOption bytes...OK.\n"},
              {.args = {"-p<port>", "-i"},
               .err = std::string(kBootOk) + kG0Shown + "Write protection: none.\n"
                      "Option fields: RDP level 0 (0xAA), nRST_STOP=1, nRST_STDBY=1, IWDG_SW=1, IWDG_STOP=1, "
                      "IWDG_STDBY=1, WWDG_SW=1, RAM_PARITY_CHECK=1, nBOOT_SEL=0, nBOOT1=1, nBOOT0=1.\n"}}},
        // The values there already: nothing is written.
        {.name = "option_already_so",
         .side = Side::native_only,
         .sim_options = {"--part", "G0"},
         .runs =
             {{.args = {"-p<port>", "--option=nBOOT1=1"},
               .err =
                   std::string(kBootOk) +
                   "nBOOT1: 1 -> 1.\nThe option fields hold these values already: nothing was written.\n"}},
         .events = {.never = {"cmd 0x31"}}},
        // The write stores nBOOT1 inverted: the read-back names it.
        {.name = "option_read_back_differs",
         .side = Side::native_only,
         .sim_options = {"--part", "G0", "--fault", "flip-bit=0x1FFF7803:1"},
         .runs = {{.args = {"-p<port>", "--option=nBOOT_SEL=0"},
                   .status = 3,
                   .err = std::string(kBootOk) + "nBOOT_SEL: 1 -> 0.\nOption bytes...failed.\n"
                                                 "Read back, nBOOT1 is 0, not 1.\n"}},
         .events = {.in_order = {"fault flip-bit", "write 0x1FFF7800 128", "reset", "read 0x1FFF7800"}}},
        // G07x V11.2 stores the bytes but does not load them.
        {.name = "option_on_a_loader_without_option_launch",
         .side = Side::native_only,
         .sim_options = {"--part", "G0", "--loader-id", "0xB2"},
         .runs = {{.args = {"-p<port>", "--option=nBOOT_SEL=0"},
                   .err =
                       std::string(kBootOk) +
                       "nBOOT_SEL: 1 -> 0.\nOption bytes...written; they take effect at the next power-on: "
                       "boot loader V11.2 (ID 0xB2) does not load new option bytes (AN2606).\n"}},
         .events = {.in_order = {"write 0x1FFF7800 128", "read 0x1FFF7800"}}},
        // Beside another item, and from vantrel.ini too.
        {.name = "option_runs_alone",
         .side = Side::native_only,
         .sim_options = {"--part", "G0"},
         .files = {{"work/vantrel.ini", "-g\n"}},
         .runs = {{.args = {"-p<port>", "--option=nBOOT_SEL=0", "-r0x08000000:16"},
                   .status = 1,
                   .err =
                       std::string("--option runs alone, in a run of its own, and not with a read (-r).\n") +
                       kUsage},
                  {.args = {"-p<port>", "--option=nBOOT_SEL=0"},
                   .status = 1,
                   .err =
                       std::string("--option runs alone, in a run of its own, and not with -g.\n") + kUsage}},
         .events = {.never = {"session"}}},
        refusal("boot_sram", {"--part", "G0"}, "nBOOT1=0",
                "With nBOOT1=0, BOOT0 high starts the SRAM, not the boot loader."),
        refusal(
            "boot0_still_ignored", {"--part", "G0"}, "IWDG_SW=0",
            "With nBOOT_SEL=1 and nBOOT0=1 the BOOT0 pin is ignored, and a reset starts the boot loader only "
            "while the flash is empty; nBOOT_SEL=0 in the same --option gives the pin back."),
        refusal("rdp", {"--part", "G0"}, "RDP=0xBB", "RDP is readout protection, which -l and -u change."),
        refusal("wrp", {"--part", "G0"}, "WRP1A_STRT=1",
                "WRP1A_STRT is write protection, which --write-protect and --write-unprotect change."),
        refusal("unknown_field", {"--part", "G0"}, "BOR_EN=1",
                "The STM32G07x/08x has no option field BOR_EN."),
        refusal("too_wide", {"--part", "G0"}, "IWDG_SW=2", "IWDG_SW is 1 bit wide: 2 does not fit."),
        refusal("read_protected", {"--part", "G0", "--protected"}, "nBOOT_SEL=0",
                "Reading the option bytes was refused: readout protection is set."),
        refusal("reset_pin_gpio", {"--part", "C0"}, "NBOOT_SEL=0,NRST_MODE=2",
                "NRST_MODE=2 would not leave the reset pin a reset input (2 makes it a GPIO)."),
        refusal(
            "brown_out", {"--part", "C0"}, "BORR_LEV=0",
            "BORR_LEV sets the brown-out reset, and a threshold above the supply would hold the device in "
            "reset."),
        refusal(
            "boot_lock", {"--part", "C0"}, "BOOT_LOCK=1",
            "BOOT_LOCK protects code or the boot (proprietary code, secure area, boot lock), which --option "
            "does not change."),
        refusal("f4_brown_out", {"--part", "F4"}, "BOR_LEV=0",
                "BOR_LEV sets the brown-out reset, and a threshold above the supply would hold the device in "
                "reset."),
        refusal(
            "f42x_banks", {"--part", "F429"}, "WDG_SW=0",
            "--option changes nothing on the STM32F42x/43x: RM0090 §3.7.2 says that bank 1's and bank 2's "
            "option bytes cannot be modified independently, and one WRITE MEMORY reaches only one of the two "
            "areas."),
        refusal("complements_unknown", {"--part", "F1"}, "IWDG_SW=0",
                "No document at hand says whether the STM32F10x medium-density's flash interface writes the "
                "complements of its option bytes or they must be sent."),
        refusal(
            "g4_banks", {"--part", "G4"}, "IWDG_SW=0",
            "--option changes nothing on the STM32G47x/48x: RM0440 §3.4.2 says that the user options of bank "
            "1 and bank 2 cannot be modified independently, and one WRITE MEMORY reaches only bank 1's "
            "area."),
        refusal("unknown_part", {"--part", "L4"}, "IWDG_SW=0",
                "No document at hand gives the option fields of the STM32L47x/48x."),
    };
    // A complement that does not match what it guards: written as such
    // with -o, then refused.
    Bytes mismatched = kG0;
    // Byte 3 holds bits 31 to 24, so the word becomes 0xDEFFE1AA. Its true complement would be
    // 0x21001E55, but bytes 4 to 7 still hold 0x20001E55.
    mismatched[3] = 0xDE;   // nBOOT_SEL clear, its complement still saying set
    // Built without refusal() because the first run does write, and both runs share one event log
    // that a ban on the write command would fail. On the factory image IWDG_SW=0 is refused for
    // the ignored BOOT0 pin; here the mismatch has to be the reason given. The "session" after the
    // reset ties the final read to the second run.
    cases.push_back(
        {.name = "option_refused_complement_mismatch",
         .side = Side::native_only,
         .sim_options = {"--part", "G0"},
         .files = {{"work/options.hex", intel_hex(0x1FFF7800, mismatched)}},
         .runs = {{.args = {"-p<port>", "-o", "options.hex"},
                   .err = loading("options.hex") + option_range(0x1FFF7800, 0x1FFF787F) + kBootOk +
                          writing(0x1FFF7800, 0x1FFF787F) + "." + kOk},
                  {.args = {"-p<port>", "--option=IWDG_SW=0"},
                   .status = 4,
                   .err = std::string(kBootOk) +
                          "The option word at 0x1fff7800 does not match its complement, so the device "
                          "does not load what it holds. Nothing was written.\n"}},
         .events = {.in_order = {"write 0x1FFF7800 128", "reset", "session", "read 0x1FFF7800"}}});
    return cases;
}
