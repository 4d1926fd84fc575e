// The cases through ser2net, as a fixture on another host serves its
// adapter: the table's writes, reads, verifies, locks and unlocks and the
// fault matrix's cells with the tool on the other side of a network, and the
// network's own cases (0xFF, which telnet doubles, and servers that are not
// there).

#include "tests/e2e/cases.h"

#include <set>

namespace {

constexpr unsigned kFlash = 0x08000000;

// The table's cases that do not depend on the port being local (a port in
// use, a missing device, the search for the settings file).
const std::set<std::string> kFromTable = {"write_then_read_back",
                                          "all_byte_values",
                                          "intel_hex_and_s_records_into_one_image",
                                          "read_lowered_to_1_mib",
                                          "lock_refuses_read_and_write_until_unlock",
                                          "write_through_the_alternative_erase",
                                          "option_bytes_with_o_leave_the_flash",
                                          "program_and_option_bytes_with_o",
                                          "no_erase_command",
                                          "command_list_too_long",
                                          "silent_after_the_reset_of_the_alternative_erase",
                                          "settings_in_the_working_directory",
                                          "verify_passes",
                                          "verify_finds_a_wrong_bit_that_the_write_does_not",
                                          "verify_with_option_bytes",
                                          "option_nboot_sel_given_back_on_the_G0"};

Case through_ser2net(Case test_case)
{
    test_case.name = "ser2net__" + test_case.name;
    test_case.network = true;
    // ser2net sends with Nagle's algorithm on, as it does by default, and
    // Wine's sockets cannot acknowledge at once: each block then waits for a
    // delayed acknowledgement, which 4096 blocks make longer than a run may take.
    if (test_case.name == "ser2net__read_lowered_to_1_mib")
        test_case.side = Side::native_only;
    return test_case;
}

// Bytes that are 0xFF throughout, or in pairs and runs among others.
Bytes ff_pairs(std::size_t count)
{
    static const std::uint8_t kCycle[] = {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x12,
                                          0xFF, 0x79, 0xFF, 0xFF, 0x7F, 0xFF, 0xFE, 0xFF};
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(kCycle[i % sizeof kCycle]);
    return bytes;
}

Case write_and_read_back(const std::string& name, const Bytes& image)
{
    const unsigned high = kFlash + static_cast<unsigned>(image.size()) - 1;
    const std::string range = program_range(high);
    const unsigned blocks = static_cast<unsigned>((image.size() - 1) / 4096 + 1);
    return {.name = name,
            .files = {{"work/image.hex", intel_hex(kFlash, image)}},
            .runs = {{.args = {"-p<port>", "image.hex"},
                      .status = 0,
                      .err = loading("image.hex") + range + kBootOk + kEraseOk + writing(kFlash, high) +
                             dots(blocks) + kOk},
                     {.args = {"-p<port>", "-r0x08000000:" + std::to_string(image.size())},
                      .status = 0,
                      .err = std::string(kBootOk) + reading(kFlash, high) + dots(blocks) + kOk,
                      .out = intel_hex(kFlash, image)}},
            .events = {.in_order = {"erase mass", "write 0x08000000 256", "read 0x08000000 256"},
                       .never = {"nack"}},
            .network = true};
}

std::vector<Case> own_cases()
{
    return {
        write_and_read_back("ser2net__image_full_of_ff", Bytes(0x2000, 0xFF)),
        write_and_read_back("ser2net__image_of_ff_pairs", ff_pairs(0x2000)),
        // Nobody listens: result 5 at once, and the reason.
        {.name = "ser2net__no_server",
         .runs = {{.args = {"-p<absent>", "-r0x08000000:16"},
                   .status = 5,
                   .err = "<absent-device> could not be opened.\n"
                          "The host refused the connection: check the TCP port and that ser2net serves it.\n",
                   .budget_ms = 200}},
         .network = true},
        {.name = "ser2net__unknown_host",
         .runs = {{.args = {"-prfc2217://no-such-host.invalid:4001", "-r0x08000000:16"},
                   .status = 5,
                   .err = "rfc2217://no-such-host.invalid:4001 could not be opened.\n"
                          "The host name does not resolve: check the name, or give the host's address.\n",
                   .budget_ms = 2000}},
         .events = {.never = {"session"}},
         .network = true},
        // The speed is the third field of the name, as in a settings file.
        {.name = "ser2net__speed_in_the_settings_file",
         .files = {{"work/vantrel.ini", "-p<port>:57600\n"}},
         .runs = {{.args = {"-r0x08000000:16"},
                   .status = 0,
                   .err = std::string(kBootOk) + reading(kFlash, 0x0800000F) + "." + kOk,
                   .out = intel_hex(kFlash, Bytes(16, 0xFF))}},
         .network = true},
    };
}

}   // namespace

std::vector<Case> network_cases()
{
    std::vector<Case> cases;
    for (const Case& one : table_cases())
        if (kFromTable.count(one.name) != 0)
            cases.push_back(through_ser2net(one));
    for (const Case& one : fault_matrix_cases())
        cases.push_back(through_ser2net(one));
    for (Case& one : own_cases())
        cases.push_back(std::move(one));
    return cases;
}
