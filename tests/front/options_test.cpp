#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "front/options.h"
#include "tests/support/program_state.h"
#include "tests/support/stderr_capture.h"

namespace {

void expect_settings(const Settings& expected, const std::string& context)
{
    EXPECT_EQ(settings.port, expected.port) << context;
    EXPECT_EQ(settings.baud, expected.baud) << context;
    EXPECT_EQ(settings.polarity, expected.polarity) << context;
    EXPECT_EQ(settings.wait_mode, expected.wait_mode) << context;
    EXPECT_EQ(settings.option_write, expected.option_write) << context;
    EXPECT_EQ(settings.verify, expected.verify) << context;
    EXPECT_EQ(settings.show_device, expected.show_device) << context;
    EXPECT_EQ(settings.protection_mode, expected.protection_mode) << context;
    EXPECT_EQ(settings.read_start, expected.read_start) << context;
    EXPECT_EQ(settings.read_count, expected.read_count) << context;
    EXPECT_EQ(settings.go, expected.go) << context;
    EXPECT_EQ(settings.go_address, expected.go_address) << context;
    EXPECT_STREQ(settings.port_path, expected.port_path) << context;
}

struct OptionCase {
    std::string item;
    int result;
    // What the item changes from the defaults; for a bad item only the result counts.
    std::function<void(Settings&)> change = [](Settings&) {};
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c)
{
    return out << '"' << c.item << '"';
}

// A test name from the item: its letters and digits, and the case's index.
std::string case_name(const testing::TestParamInfo<OptionCase>& p)
{
    std::string name;
    for (char c : p.param.item.substr(0, 24))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(p.index);
}

class HandleOption : public testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(HandleOption, ResultAndSettings)
{
    const OptionCase& c = GetParam();
    ASSERT_EQ(handle_option(c.item.c_str()), c.result);
    if (c.result != 0)
        return;
    Settings expected;
    c.change(expected);
    expect_settings(expected, c.item);
}

const std::string kPath255 = "/" + std::string(254, 'd');

INSTANTIATE_TEST_SUITE_P(
    Letters, HandleOption,
    testing::Values(OptionCase{"-o", 0, [](Settings& s) { s.option_write = true; }},
                    OptionCase{"-O", 0, [](Settings& s) { s.option_write = true; }},
                    OptionCase{"-l", 0, [](Settings& s) { s.protection_mode = ProtectionMode::lock; }},
                    OptionCase{"-L", 0, [](Settings& s) { s.protection_mode = ProtectionMode::lock; }},
                    OptionCase{"-u", 0, [](Settings& s) { s.protection_mode = ProtectionMode::unlock; }},
                    OptionCase{"-U", 0, [](Settings& s) { s.protection_mode = ProtectionMode::unlock; }},
                    OptionCase{"-v", 0, [](Settings& s) { s.verify = true; }},
                    OptionCase{"-V", 0, [](Settings& s) { s.verify = true; }},
                    OptionCase{"-i", 0, [](Settings& s) { s.show_device = true; }},
                    OptionCase{"-I", 0, [](Settings& s) { s.show_device = true; }},
                    OptionCase{"-c3", 0, [](Settings& s) { s.polarity = 3; }},
                    OptionCase{"-C2", 0, [](Settings& s) { s.polarity = 2; }},
                    OptionCase{"-c", 0},   // no digits give 0, the default
                    OptionCase{"-w2", 0, [](Settings& s) { s.wait_mode = 2; }},
                    OptionCase{"-W1", 0, [](Settings& s) { s.wait_mode = 1; }},
                    OptionCase{"-p3", 0, [](Settings& s) { s.port = 3; }},
                    OptionCase{"-P12:9600", 0,
                               [](Settings& s) {
                                   s.port = 12;
                                   s.baud = 9600;
                               }},
                    // No port number, or 0, names no port: the first is 1.
                    OptionCase{"-p:9600", 1}, OptionCase{"-p", 1}, OptionCase{"-p0", 1},
                    OptionCase{"-p0:9600", 1}, OptionCase{"-pCOM0", 1}, OptionCase{"-p00", 1},
                    // A speed that is 0, empty or not a number would leave the line as it was.
                    OptionCase{"-p3:", 1}, OptionCase{"-p3:0", 1}, OptionCase{"-p3:000", 1},
                    OptionCase{"-p3:abc", 1}, OptionCase{"-p3:+9600", 1}, OptionCase{"-p3: 9600", 1},
                    // COMn, as Windows users write it, wherever the port number goes.
                    OptionCase{"-pCOM3", 0, [](Settings& s) { s.port = 3; }},
                    OptionCase{"-pcom3:57600", 0,
                               [](Settings& s) {
                                   s.port = 3;
                                   s.baud = 57600;
                               }},
                    OptionCase{"-PCoM12:9600", 0,
                               [](Settings& s) {
                                   s.port = 12;
                                   s.baud = 9600;
                               }},
                    OptionCase{"-pCOM", 1}, OptionCase{"-pCOMx", 1}, OptionCase{"-pCOM 3", 1},
                    OptionCase{"-pCOM3:0", 1},
                    OptionCase{"-r0x08000000:0x100", 0,
                               [](Settings& s) {
                                   s.read_start = 0x08000000;
                                   s.read_count = 0x100;
                               }},
                    OptionCase{"-R0X1FFFF800:16", 0,
                               [](Settings& s) {
                                   s.read_start = 0x1FFFF800;
                                   s.read_count = 16;
                               }},
                    OptionCase{"-r134217728:256", 0,
                               [](Settings& s) {
                                   s.read_start = 0x08000000;
                                   s.read_count = 256;
                               }},
                    OptionCase{"-r010:0100", 0,
                               [](Settings& s) {
                                   s.read_start = 8;
                                   s.read_count = 64;
                               }},
                    // An empty start or count is no number, as from a script's unset variable.
                    OptionCase{"-r0x08000000:", 1}, OptionCase{"-r:", 1}, OptionCase{"-r:0x10", 1},
                    OptionCase{"-r0:0", 0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Malformed, HandleOption,
    testing::Values(OptionCase{"-", 1}, OptionCase{"-x", 1}, OptionCase{"-s", 1}, OptionCase{"--", 1},
                    OptionCase{"- o", 1},
                    OptionCase{"-o ", 1},   // a trailing space, as the command line can give it
                    OptionCase{"-l ", 1}, OptionCase{"-u\x7F", 1},   // 127 is not below 32
                    OptionCase{"-o5", 1}, OptionCase{"-v1", 1}, OptionCase{"-i1", 1}, OptionCase{"-lu", 1},
                    OptionCase{"-p3 ", 1}, OptionCase{"-p3:9600 ", 1}, OptionCase{"-p3x", 1},
                    OptionCase{"-p3:96k", 1},
                    OptionCase{"-p0x10", 1},   // decimal only: the number is 0, "x" follows
                    OptionCase{"-c0x1", 1}, OptionCase{"-w0x2", 1}, OptionCase{"-w1.5", 1},
                    OptionCase{"-r0x08000000", 1},   // no ":"
                    OptionCase{"-r", 1}, OptionCase{"-r0x08000000;16", 1}, OptionCase{"-r0x08000000 :16", 1},
                    OptionCase{"-r1:2 ", 1},
                    OptionCase{"-r0x:5", 1},   // "0x" without a digit is the number 0 followed by "x"
                    OptionCase{"-r08:1", 1},   // octal ends before the 8
                    OptionCase{"-r1:0x", 1}, OptionCase{"-c+", 1},   // a sign with no digits consumes nothing
                    OptionCase{"-w ", 1}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    StrtoulForms, HandleOption,
    testing::Values(OptionCase{"-p 7", 0, [](Settings& s) { s.port = 7; }},
                    OptionCase{"-p\t\v\f 7", 0, [](Settings& s) { s.port = 7; }},
                    // A port number takes no sign: -p-1 would wrap round to the last port.
                    OptionCase{"-p+7", 1}, OptionCase{"-p-1", 1}, OptionCase{"-p +3", 1},
                    OptionCase{"-c+5", 0, [](Settings& s) { s.polarity = 5; }},
                    // Eight wirings: -c-2 is 0xFFFFFFFE, far above them.
                    OptionCase{"-c-2", 1}, OptionCase{"-c8", 1},
                    OptionCase{"-c7", 0, [](Settings& s) { s.polarity = 7; }},
                    OptionCase{"-w007", 0,
                               [](Settings& s) { s.wait_mode = 7; }},   // decimal: the zeros are digits
                    OptionCase{"-p4294967295", 0, [](Settings& s) { s.port = 0xFFFFFFFF; }},
                    OptionCase{"-p-4294967295", 1},
                    // A port number too large for 32 bits names no port, not the last one.
                    OptionCase{"-p4294967296", 1}, OptionCase{"-p99999999999999999999999", 1},
                    OptionCase{"-p-4294967296", 1}, OptionCase{"-pCOM4294967296", 1},
                    OptionCase{"-p4294967296:9600", 1},
                    OptionCase{"-p3:4294967295", 0,
                               [](Settings& s) {
                                   s.port = 3;
                                   s.baud = 0xFFFFFFFF;
                               }},
                    // A speed too large for 32 bits is no speed, not the largest one.
                    OptionCase{"-p3:4294967296", 1}, OptionCase{"-p/dev/ttyUSB0:99999999999", 1},
                    OptionCase{"-prfc2217://fixture3:4001:5000000000", 1},
                    OptionCase{"-r 0x10: 0x20", 0,
                               [](Settings& s) {
                                   s.read_start = 16;
                                   s.read_count = 32;
                               }},
                    OptionCase{"-r-0x10:+010", 0,
                               [](Settings& s) {
                                   s.read_start = 0xFFFFFFF0;
                                   s.read_count = 8;
                               }},
                    // A read ends at 0xFFFFFFFF at the latest: past it, it would wrap to 0.
                    OptionCase{"-r0xFFFFFF00:0x100", 0,
                               [](Settings& s) {
                                   s.read_start = 0xFFFFFF00;
                                   s.read_count = 0x100;
                               }},
                    OptionCase{"-r0xFFFFFFFF:0", 0, [](Settings& s) { s.read_start = 0xFFFFFFFF; }},
                    OptionCase{"-r0xFFFFFF00:0x101", 1}, OptionCase{"-r0xFFFFFF00:0x200", 1},
                    OptionCase{"-r0x100000000:1", 1}, OptionCase{"-r0x08000000:0x100000000", 1},
                    OptionCase{"-r-1:2", 1}, OptionCase{"-r0x0800000g:1", 1},
                    OptionCase{"-r0xfF:1", 0,
                               [](Settings& s) {
                                   s.read_start = 0xFF;
                                   s.read_count = 1;
                               }},
                    // After the value: below 32 as a signed byte ends the item, bytes
                    // from 128 to 255 included.
                    OptionCase{"-p3\t", 0, [](Settings& s) { s.port = 3; }},
                    OptionCase{"-p3\x1F", 0, [](Settings& s) { s.port = 3; }},
                    OptionCase{"-p3\x80", 0, [](Settings& s) { s.port = 3; }},
                    OptionCase{"-p3:9600\xFF", 0,
                               [](Settings& s) {
                                   s.port = 3;
                                   s.baud = 9600;
                               }},
                    OptionCase{"-o\xEF\xBB\xBF", 0, [](Settings& s) { s.option_write = true; }},
                    OptionCase{"-r1:2\xA0", 0,
                               [](Settings& s) {
                                   s.read_start = 1;
                                   s.read_count = 2;
                               }}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    DevicePaths, HandleOption,
    testing::Values(
        OptionCase{"-p/dev/ttyUSB0", 0, [](Settings& s) { std::strcpy(s.port_path, "/dev/ttyUSB0"); }},
        OptionCase{"-P/dev/ttyUSB0", 0, [](Settings& s) { std::strcpy(s.port_path, "/dev/ttyUSB0"); }},
        OptionCase{"-p/dev/ttyACM0:57600", 0,
                   [](Settings& s) {
                       std::strcpy(s.port_path, "/dev/ttyACM0");
                       s.baud = 57600;
                   }},
        // The speed follows the last ":" only when a decimal number follows it.
        OptionCase{"-p/dev/x:", 0, [](Settings& s) { std::strcpy(s.port_path, "/dev/x:"); }},
        OptionCase{"-p/dev/x:0", 1}, OptionCase{"-p/dev/x:00", 1},
        OptionCase{"-p/dev/a:b:9600", 0,
                   [](Settings& s) {
                       std::strcpy(s.port_path, "/dev/a:b");
                       s.baud = 9600;
                   }},
        OptionCase{"-p/dev/x:96k", 0, [](Settings& s) { std::strcpy(s.port_path, "/dev/x:96k"); }},
        OptionCase{"-p/dev/x:+9600", 0, [](Settings& s) { std::strcpy(s.port_path, "/dev/x:+9600"); }},
        OptionCase{"-p/dev/x:9600:", 0, [](Settings& s) { std::strcpy(s.port_path, "/dev/x:9600:"); }},
        OptionCase{
            "-p/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", 0,
            [](Settings& s) { std::strcpy(s.port_path, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"); }},
        // The path buffer holds 255 characters and the terminator.
        OptionCase{"-p" + kPath255, 0, [](Settings& s) { std::strcpy(s.port_path, kPath255.c_str()); }},
        OptionCase{"-p" + kPath255 + ":9600", 0,
                   [](Settings& s) {
                       std::strcpy(s.port_path, kPath255.c_str());
                       s.baud = 9600;
                   }},
        OptionCase{"-p" + kPath255 + "d", 1}, OptionCase{"-p" + kPath255 + "d:9600", 1},
        OptionCase{"-p/" + std::string(600, 'x'), 1}),
    case_name);

// A network port: the TCP port is required, the speed is the third field,
// and the name is kept up to the end of the TCP port; the same on every system.
auto network_port(const char* name, std::uint32_t baud = 115200)
{
    return [name, baud](Settings& s) {
        std::strcpy(s.port_path, name);
        s.baud = baud;
    };
}

INSTANTIATE_TEST_SUITE_P(
    NetworkPorts, HandleOption,
    testing::Values(
        OptionCase{"-prfc2217://fixture3:4001", 0, network_port("rfc2217://fixture3:4001")},
        OptionCase{"-prfc2217://fixture3:4001:57600", 0, network_port("rfc2217://fixture3:4001", 57600)},
        OptionCase{"-PRFC2217://Fixture3:4001", 0, network_port("RFC2217://Fixture3:4001")},
        OptionCase{"-prfc2217://192.168.7.2:65535:9600", 0,
                   network_port("rfc2217://192.168.7.2:65535", 9600)},
        OptionCase{"-prfc2217://[::1]:4001", 0, network_port("rfc2217://[::1]:4001")},
        OptionCase{"-prfc2217://[fe80::1%eth0]:4001:921600", 0,
                   network_port("rfc2217://[fe80::1%eth0]:4001", 921600)},
        // No TCP port, a port out of range, a bad speed, an unclosed or empty
        // bracket, an IPv6 address without brackets, anything after the speed.
        OptionCase{"-prfc2217://fixture3", 1}, OptionCase{"-prfc2217://fixture3:", 1},
        OptionCase{"-prfc2217://fixture3:0", 1}, OptionCase{"-prfc2217://fixture3:65536", 1},
        OptionCase{"-prfc2217://fixture3:99999999999", 1}, OptionCase{"-prfc2217://fixture3:x", 1},
        OptionCase{"-prfc2217://:4001", 1}, OptionCase{"-prfc2217://", 1},
        OptionCase{"-prfc2217://fixture3:4001:", 1}, OptionCase{"-prfc2217://fixture3:4001:0", 1},
        OptionCase{"-prfc2217://fixture3:4001:96k", 1}, OptionCase{"-prfc2217://fixture3:4001:9600:1", 1},
        OptionCase{"-prfc2217://fixture3:4001/", 1}, OptionCase{"-prfc2217://[::1:4001", 1},
        OptionCase{"-prfc2217://[]:4001", 1}, OptionCase{"-prfc2217://::1:4001", 1},
        OptionCase{"-prfc2217://fixture3:4001 ", 1},
        OptionCase{"-prfc2217://" + std::string(250, 'h') + ":4001", 1}),
    case_name);

// A line end inside an item with more after it, as a script with Windows
// line ends or a pasted pair of lines gives it: the rest would be dropped.
// A line end at the end stays one of the control characters that end an item.
INSTANTIATE_TEST_SUITE_P(LineEnds, HandleOption,
                         testing::Values(OptionCase{"-v\r", 0, [](Settings& s) { s.verify = true; }},
                                         OptionCase{"-v\r\n", 0, [](Settings& s) { s.verify = true; }},
                                         OptionCase{"-p3\n", 0, [](Settings& s) { s.port = 3; }},
                                         OptionCase{"-v\r-e", 1}, OptionCase{"-v\n-e", 1},
                                         OptionCase{"-v\r\n-e", 1}, OptionCase{"-p\n7", 1},
                                         OptionCase{"-p/dev/ttyUSB0\r-e", 1},
                                         OptionCase{"-r0x08000000:16\r\n-e", 1}),
                         case_name);

// -g starts the program at the flash base, -g<address> where it says, in
// the number forms of -r; the boot loader takes GO to flash and RAM only.
std::function<void(Settings&)> go_to(std::uint32_t address)
{
    return [address](Settings& s) {
        s.go = true;
        s.go_address = address;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Go, HandleOption,
    testing::Values(
        OptionCase{"-g", 0, go_to(0x08000000)}, OptionCase{"-G", 0, go_to(0x08000000)},
        OptionCase{"-g0x08004000", 0, go_to(0x08004000)}, OptionCase{"-g134234112", 0, go_to(0x08004000)},
        OptionCase{"-g01000040000", 0, go_to(0x08004000)}, OptionCase{"-g0x0FFFFFFC", 0, go_to(0x0FFFFFFC)},
        OptionCase{"-g0x20000000", 0, go_to(0x20000000)}, OptionCase{"-g0x3FFFFFFC", 0, go_to(0x3FFFFFFC)},
        OptionCase{"-g0x10000000", 0, go_to(0x10000000)}, OptionCase{"-g0x1000FFFC", 0, go_to(0x1000FFFC)},
        // The vector table that GO reads its two words from starts on a word.
        OptionCase{"-g0x08000001", 1}, OptionCase{"-g0x08000002", 1}, OptionCase{"-g0x2000FFFF", 1},
        OptionCase{"-g0", 1}, OptionCase{"-g0x07FFFFFF", 1}, OptionCase{"-g0x10010000", 1},
        OptionCase{"-g0x1FFFF000", 1}, OptionCase{"-g0x40000000", 1}, OptionCase{"-g-1", 1},
        OptionCase{"-gx", 1}, OptionCase{"-g ", 1}, OptionCase{"-g0x08000000 ", 1},
        OptionCase{"-g0x0800000g", 1}),
    case_name);

// Bad -g items with the line that says why, where naming them is not enough;
// the last item is the one refused.
struct GoRefusal {
    std::vector<const char*> items;
    std::string err;
};

TEST(GoOption, RefusalsSayWhy)
{
    const std::string kWhere = "GO starts a program in flash (0x08000000-0x0fffffff) or RAM "
                               "(0x20000000-0x3fffffff, or 0x10000000-0x1000ffff).\n";
    const std::string kPair = "-g does not go with -l or -u, which reset the device themselves.\n";
    const GoRefusal cases[] = {
        {{"-g0x1FFFF800"}, "Bad option \"-g0x1FFFF800\".\n" + kWhere},
        {{"-g0x08000000x"}, "Bad option \"-g0x08000000x\".\n"},
        {{"-g0x08000001"},
         "Bad option \"-g0x08000001\".\nGO takes the address of a program's vector table, a multiple of "
         "4.\n"},
        {{"-r0xFFFFFF00:0x200"},
         "Bad option \"-r0xFFFFFF00:0x200\".\nThe read runs past 0xffffffff, the end of the address "
         "space.\n"},
        {{"-p4294967296"},
         "Bad option \"-p4294967296\".\nThe port number does not fit 32 bits: at most 4294967295.\n"},
        {{"-p-1"},
         "Bad option \"-p-1\".\nA port is given by its number, from 1 to 4294967295, as in -p3 or -pCOM3.\n"},
        {{"-p"},
         "Bad option \"-p\".\nA port is given by its number, from 1 to 4294967295, as in -p3 or -pCOM3.\n"},
        {{"-r0x08000000:"}, "Bad option \"-r0x08000000:\".\nA read is given as -r<start>:<count>.\n"},
        {{"-r:16"}, "Bad option \"-r:16\".\nA read is given as -r<start>:<count>.\n"},
        {{"-p/dev/ttyUSB0:99999999999"},
         "Bad option \"-p/dev/ttyUSB0:99999999999\".\nThe speed after \":\" does not fit 32 bits: at most "
         "4294967295 bit/s.\n"},
        // A CR printed as it stands would send the cursor back over the line.
        {{"-v\r-e"},
         "Bad option \"-v\\r-e\".\nIt holds a line end with more text after it: give each option as an "
         "argument of its own.\n"},
        {{"-g", "-l"}, "Bad option \"-l\".\n" + kPair},
        {{"-u", "-g0x08000100"}, "Bad option \"-g0x08000100\".\n" + kPair},
        {{"-l", "-u", "-G"}, "Bad option \"-G\".\n" + kPair},
    };
    for (const GoRefusal& c : cases) {
        reset_program_state();
        StderrCapture capture;
        for (std::size_t i = 0; i + 1 < c.items.size(); ++i)
            ASSERT_EQ(handle_option(c.items[i]), 0) << c.items[i];
        EXPECT_EQ(handle_option(c.items.back()), 1) << c.items.back();
        EXPECT_EQ(capture.take(), c.err) << c.items.back();
    }
}

// Options take effect in order: a later one overrides an earlier one.
struct SequenceCase {
    std::vector<const char*> items;
    std::function<void(Settings&)> change;
};

class OptionSequence : public testing::TestWithParam<SequenceCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(OptionSequence, LaterOverrides)
{
    std::string context;
    for (const char* item : GetParam().items) {
        ASSERT_EQ(handle_option(item), 0) << item;
        context += std::string(item) + " ";
    }
    Settings expected;
    GetParam().change(expected);
    expect_settings(expected, context);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OptionSequence,
    testing::Values(SequenceCase{{"-p2", "-p5:9600"},
                                 [](Settings& s) {
                                     s.port = 5;
                                     s.baud = 9600;
                                 }},
                    SequenceCase{{"-p2:9600", "-p5"},
                                 [](Settings& s) {
                                     s.port = 5;
                                     s.baud = 9600;
                                 }},
                    SequenceCase{{"-l", "-u"},
                                 [](Settings& s) { s.protection_mode = ProtectionMode::unlock; }},
                    SequenceCase{{"-u", "-l"}, [](Settings& s) { s.protection_mode = ProtectionMode::lock; }},
                    SequenceCase{{"-w2", "-w0"}, [](Settings&) {}},
                    SequenceCase{{"-r0x08000000:16", "-r0x08000100:0"},
                                 [](Settings& s) {
                                     s.read_start = 0x08000100;
                                     s.read_count = 0;
                                 }},
                    SequenceCase{{"-prfc2217://fixture3:4001:57600", "-p3"},
                                 [](Settings& s) {
                                     s.port = 3;
                                     s.baud = 57600;
                                 }},
                    SequenceCase{{"-p/dev/ttyUSB0:57600", "-p3"},
                                 [](Settings& s) {
                                     s.port = 3;
                                     s.baud = 57600;
                                 }},
                    SequenceCase{{"-p/dev/ttyUSB0", "-p/dev/ttyACM1"},
                                 [](Settings& s) { std::strcpy(s.port_path, "/dev/ttyACM1"); }},
                    SequenceCase{{"-p4", "-p/dev/ttyUSB0"}, [](Settings& s) {
                                     s.port = 4;
                                     std::strcpy(s.port_path, "/dev/ttyUSB0");
                                 }}));

}   // namespace

namespace {

// Whether any -p came at all: without one, no port is chosen for the user.
TEST(PortGiven, OnlyAPortOptionSetsIt)
{
    for (const char* item : {"-p3", "-P1", "-pCOM2:9600", "-p/dev/ttyUSB0"}) {
        reset_program_state();
        EXPECT_EQ(handle_option(item), 0) << item;
        EXPECT_TRUE(settings.port_given) << item;
    }
    for (const char* item : {"-o", "-w1", "-c3", "-r0:1"}) {
        reset_program_state();
        EXPECT_EQ(handle_option(item), 0) << item;
        EXPECT_FALSE(settings.port_given) << item;
    }
}

}   // namespace
