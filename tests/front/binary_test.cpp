// Runs of the built tool in a scratch directory: the exit status, the exact
// messages and the pause on exit. No run reaches a serial port: the only
// device operations chosen name a port path that does not exist.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/version.h"
#include "tests/front/tool_run.h"
#include "tests/front/usage_text.h"
#include "tests/support/child_process.h"
#include "tests/support/case_name.h"
#include "tests/support/scratch_dir.h"

namespace {

const char* const kPause = "\nType Enter to exit...";

struct ToolCase {
    const char* name;
    std::string settings_file;   // none when empty
    std::vector<std::string> args;
    Input input;
    int status;
    std::string err;   // "<dir>" stands for the scratch directory
};

class Tool : public testing::TestWithParam<ToolCase> {};

TEST_P(Tool, StatusAndMessages)
{
    const ToolCase& c = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    if (!c.settings_file.empty())
        dir.write("vantrel.ini", with_directory(c.settings_file, dir.path().string()));
    dir.write("app.hex", ":020000040800F2\n:0100000055AA\n:00000001FF\n");
    dir.write("high.hex", ":020000040800F2\n:01400000556A\n:00000001FF\n");
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(with_directory(a, dir.path().string()));

    const ToolRun run = run_tool(dir.path(), args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, with_directory(c.err, dir.path().string()));
    EXPECT_EQ(run.out, "");
}

const std::string kNoPort = "<dir>/no-such-port";
const std::string kSpeedHint = "The speed after \":\" is a number of bit/s above 0.\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, Tool,
    testing::Values(
        ToolCase{"NoItems", "", {}, Input::null_device, 0, kUsage},
        ToolCase{"WaitModeTwoPausesAfterUsage", "-w2\n", {}, Input::pipe_with_enter, 0, kUsage + kPause},
        ToolCase{"WaitModeTwoAtEndOfInput", "-w2\n", {}, Input::null_device, 0, kUsage + kPause},
        ToolCase{"WaitModeOneBadOption",
                 "-w1\n",
                 {"-x"},
                 Input::pipe_with_enter,
                 1,
                 "Bad option \"-x\".\n" + kUsage + kPause},
        ToolCase{"WaitModeOneSuccess", "-w1\n", {}, Input::null_device, 0, kUsage},
        ToolCase{"TrailingSpaceFromCommandLine",
                 "",
                 {"-o "},
                 Input::null_device,
                 1,
                 "Bad option \"-o \".\n" + kUsage},
        ToolCase{"ProgramAboveFlashBase",
                 "",
                 {"high.hex"},
                 Input::null_device,
                 2,
                 "Loading \"high.hex\"...OK.\n"
                 "The program at 0x08004000-0x08004000 does not start at 0x08000000, where the device starts "
                 "it.\n"
                 "With -e, vantrel writes the program there and keeps the rest of the flash.\n"},
        // Bad options name the item, and say why where the name is not enough.
        ToolCase{"UnknownLetter",
                 "",
                 {"app.hex", "-q7"},
                 Input::null_device,
                 1,
                 "Loading \"app.hex\"...OK.\nBad option \"-q7\".\n" + kUsage},
        ToolCase{"SpeedZero",
                 "",
                 {"-p3:0", "app.hex"},
                 Input::null_device,
                 1,
                 "Bad option \"-p3:0\".\n" + kSpeedHint + kUsage},
        ToolCase{"SpeedEmpty",
                 "-p3:\n",
                 {"app.hex"},
                 Input::null_device,
                 1,
                 "Bad option \"-p3:\".\n" + kSpeedHint + kUsage},
        ToolCase{"SpeedNotANumber",
                 "",
                 {"-pCOM3:fast"},
                 Input::null_device,
                 1,
                 "Bad option \"-pCOM3:fast\".\n" + kSpeedHint + kUsage},
        ToolCase{"PathSpeedZero",
                 "",
                 {"-p" + kNoPort + ":0"},
                 Input::null_device,
                 1,
                 "Bad option \"-p" + kNoPort + ":0\".\n" + kSpeedHint + kUsage},
        ToolCase{"PathOf256",
                 "",
                 {"-p/" + std::string(255, 'd'), "-l"},
                 Input::null_device,
                 1,
                 "Bad option \"-p/" + std::string(255, 'd') +
                     "\".\nA port path has at most 255 characters.\n" + kUsage},
        ToolCase{"ReadWithoutColon",
                 "",
                 {"-r0x08000000"},
                 Input::null_device,
                 1,
                 "Bad option \"-r0x08000000\".\nA read is given as -r<start>:<count>.\n" + kUsage},
        // A tenth item is refused before any file is loaded.
        ToolCase{"TenthItemOnCommandLine",
                 "",
                 {"app.hex", "-o", "-o", "-o", "-o", "-o", "-o", "-o", "-o", "app.hex"},
                 Input::null_device,
                 1,
                 "Too many items: \"app.hex\" is the tenth, and at most nine are taken.\n" + kUsage},
        ToolCase{"TenthItemInSettingsFile",
                 "-o\n-o\n-o\n-o\n-o\n-o\n-o\n-o\napp.hex\n-l\n",
                 {"-w2"},
                 Input::null_device,
                 1,
                 "Too many items: \"-l\" is the tenth, and at most nine are taken.\n" + kUsage},
        // The settings file's 256-byte store would cut the read count to
        // 0x10, or drop the read: refused by name as well.
        ToolCase{
            "ItemCutBySettingsStore",
            "-w" + std::string(235, '0') + "\n-r0x08000000:0x10000\n",
            {"-p" + kNoPort},
            Input::null_device,
            1,
            "The items in vantrel.ini may take at most 256 bytes, and \"-r0x08000000:0x10...\" runs past "
            "them.\n" +
                kUsage},
        ToolCase{"ItemLeftUnreadBySettingsStore",
                 "-w" + std::string(249, '0') + "\n-v\n-r0x08000000:16\n",
                 {"-p" + kNoPort},
                 Input::null_device,
                 1,
                 "The items in vantrel.ini may take at most 256 bytes, and \"-r0x08000000:16\" lies beyond "
                 "them.\n" +
                     kUsage},
        // -l or -u from the settings file would replace what the command
        // line asks: refused before the port is opened.
        ToolCase{"UnlockInSettingsFileWithRead",
                 "-u\n",
                 {"-r0x08000000:0x1000", "-p" + kNoPort},
                 Input::null_device,
                 1,
                 "-u in vantrel.ini would run instead of the read (-r), and clearing readout protection "
                 "erases the flash.\n" +
                     kUsage},
        ToolCase{
            "LockInSettingsFileWithFile",
            "-l\n",
            {"app.hex", "-p" + kNoPort},
            Input::null_device,
            1,
            "Loading \"app.hex\"...OK.\n"
            "-l in vantrel.ini would run instead of writing the loaded files, and a locked device can be "
            "neither read nor written.\n" +
                kUsage},
        // The command line's own -l overrides the setting: the order
        // stands, and a line says what is not done before the port opens.
        ToolCase{"LockOnCommandLineOverSetting",
                 "-u\napp.hex\n",
                 {"-l", "-r0x08000000:16", "-p" + kNoPort},
                 Input::null_device,
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "-l comes first and runs instead of the read (-r) and writing the loaded files.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        // Notepad begins a UTF-8 file with a byte-order mark: the first
        // item is read after it, not lost with the file's other items.
        ToolCase{"ByteOrderMarkInSettingsFile",
                 "\xEF\xBB\xBF"
                 "app.hex\r\n-w1\r\n",
                 {"-p" + kNoPort},
                 Input::null_device,
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice + kPause},
        ToolCase{"MissingHexFile",
                 "-w2\n",
                 {"missing.hex", "app.hex"},
                 Input::pipe_with_enter,
                 2,
                 std::string("Loading \"missing.hex\"...Unable to open.\n") + kPause},
        ToolCase{"PortMissingForLock",
                 "",
                 {"-p" + kNoPort, "-l"},
                 Input::null_device,
                 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice},
        ToolCase{"PortMissingForRead",
                 "-p" + kNoPort + ":57600\n",
                 {"-r0x08000000:16", "-w1"},
                 Input::null_device,
                 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice + kPause},
        // An unset variable in a script leaves an empty count: refused,
        // rather than read as no read, which would write the files instead.
        ToolCase{"EmptyReadCountWithFileInSettingsFile",
                 "app.hex\n",
                 {"-r0x08000000:", "-p" + kNoPort},
                 Input::null_device,
                 1,
                 "Loading \"app.hex\"...OK.\nBad option \"-r0x08000000:\".\nA read is given as "
                 "-r<start>:<count>.\n" +
                     kUsage},
        ToolCase{"EmptyReadStart",
                 "",
                 {"-r:16", "-p" + kNoPort},
                 Input::null_device,
                 1,
                 "Bad option \"-r:16\".\nA read is given as -r<start>:<count>.\n" + kUsage},
        ToolCase{
            "ZeroReadInSettingsFileWithFile",
            "-r0x08000000:0\n",
            {"app.hex", "-p" + kNoPort},
            Input::null_device,
            1,
            "Loading \"app.hex\"...OK.\n-r with a count of 0 reads nothing, and does not go with files to "
            "write: give the count, or leave -r out.\n" +
                kUsage},
        ToolCase{
            "ZeroReadAloneIsNoRead", "", {"-r0x08000000:0", "-p" + kNoPort}, Input::null_device, 0, kUsage},
        // A port number of 0, none or with a sign names no port.
        ToolCase{"PortZero",
                 "",
                 {"-p0", "-r0x08000000:16"},
                 Input::null_device,
                 1,
                 "Bad option \"-p0\".\nA port is given by its number, from 1 to 4294967295, as in -p3 or "
                 "-pCOM3.\n" +
                     kUsage},
        ToolCase{"PortNegative",
                 "-p-1\n",
                 {"-r0x08000000:16"},
                 Input::null_device,
                 1,
                 "Bad option \"-p-1\".\nA port is given by its number, from 1 to 4294967295, as in -p3 or "
                 "-pCOM3.\n" +
                     kUsage},
        // A script with CR LF line ends leaves a CR on its last argument:
        // dropped, so that a file name, a port path or a long option names
        // what the script says.
        ToolCase{"CrAfterFileName",
                 "",
                 {"-p" + kNoPort, "app.hex\r"},
                 Input::null_device,
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice},
        ToolCase{"CrLfAfterPortPath",
                 "",
                 {"-r0x08000000:16", "-p" + kNoPort + "\r\n"},
                 Input::null_device,
                 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice},
        ToolCase{"CrAfterLongOption",
                 "",
                 {"-p" + kNoPort, "--write-unprotect\r"},
                 Input::null_device,
                 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice},
        // One line end only: a second CR is no part of a line end.
        ToolCase{"TwoCrsAfterFileName",
                 "",
                 {"-p" + kNoPort, "app.hex\r\r"},
                 Input::null_device,
                 2,
                 "Loading \"app.hex\r\"...Unable to open.\n"},
        // Where reading the settings file stops at a line that no writer
        // meant as its end, a line says so, and the run goes on as before.
        ToolCase{
            "SettingsLineStartsAbove127",
            "\xC3\xBC.hex\n-v\n",
            {},
            Input::null_device,
            0,
            "Reading vantrel.ini stopped at line 1, which starts with the byte 0xC3: items from there on "
            "are not read.\n" +
                kUsage},
        ToolCase{
            "SettingsByteOrderMarkCutShort",
            "-w1\n\xEF\xBB-v\n",
            {},
            Input::null_device,
            0,
            "Reading vantrel.ini stopped at line 2, which starts with the byte 0xEF: items from there on "
            "are not read.\n" +
                kUsage},
        ToolCase{
            "SettingsConvertedTwice",
            "-p" + kNoPort + "\r\r\n-r0x08000000:16\r\r\n",
            {},
            Input::null_device,
            0,
            "Reading vantrel.ini stopped at line 2, a blank line of CR CR LF line ends (a file converted "
            "twice): items from there on are not read.\n" +
                kUsage},
        // A blank line of CR CR LF with nothing after it loses nothing.
        ToolCase{
            "SettingsConvertedTwiceOneItem", "-p" + kNoPort + "\r\r\n", {}, Input::null_device, 0, kUsage},
        ToolCase{"PortMissingForWrite",
                 "",
                 {"app.hex", "-p" + kNoPort},
                 Input::null_device,
                 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice}),
    CaseName());

// --help, -h and --version answer on standard output with 0, wherever they
// stand and whatever else is given; a settings file is not even read.
struct InformationCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

class Information : public testing::TestWithParam<InformationCase> {};

TEST_P(Information, OnStandardOutput)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("vantrel.ini", "-x\n-w2\n");
    const ToolRun run = run_tool(dir.path(), GetParam().args, Input::null_device);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(mark_banner(run.out), GetParam().out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Information,
    testing::Values(InformationCase{"Help", {"--help"}, kUsage}, InformationCase{"ShortHelp", {"-h"}, kUsage},
                    InformationCase{"HelpAfterOtherItems", {"app.hex", "-p3:0", "-H"}, kUsage},
                    InformationCase{"Version", {"--version"}, "vantrel " VANTREL_VERSION "\n"},
                    // From a script with CR LF line ends, the last argument ends in a CR.
                    InformationCase{"HelpWithCr", {"--help\r"}, kUsage},
                    InformationCase{"VersionWithCrLf", {"--version\r\n"}, "vantrel " VANTREL_VERSION "\n"},
                    InformationCase{
                        "FirstRequestWins", {"--version", "--help"}, "vantrel " VANTREL_VERSION "\n"}),
    CaseName());

// A FIFO named like the settings file is not a settings file: the run goes
// on without it instead of waiting for a writer.
TEST(SettingsFile, FifoIsIgnored)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkfifo((dir.path() / "vantrel.ini").c_str(), 0600), 0);
    const ToolRun run = run_tool(dir.path(), {}, Input::null_device);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kUsage);
}

// The shipped example's notes below its blank line start with "-" too, but
// that blank line is where the file's items end by design: no line, with
// LF or with CR LF line ends.
TEST(SettingsFile, ShippedExampleStopsWithoutALine)
{
    std::ifstream example(VANTREL_SOURCE_DIR "/examples/vantrel.ini", std::ios::binary);
    ASSERT_TRUE(example);
    std::stringstream text;
    text << example.rdbuf();
    std::string crlf;
    for (char c : text.str())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& contents : {text.str(), crlf}) {
        ScratchDir dir;
        dir.write("vantrel.ini", contents);
        const ToolRun run =
            run_tool(dir.path(), {"-p" + (dir.path() / "no-port").string()}, Input::null_device);
        EXPECT_EQ(run.err.find("Reading vantrel.ini"), std::string::npos) << run.err;
    }
}

// One in the working directory that may not be read is passed over, as a
// missing one is, for the next along the search path; but a line says so.
TEST(SettingsFile, UnreadableOneIsSaidAndPassedOver)
{
    constexpr uid_t kNobody = 65534;
    const bool root = geteuid() == 0;
    if (root) {
        // The build directory may lie where nobody cannot reach it.
        const pid_t check = fork();
        if (check == 0)
            _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 && access(VANTREL_BINARY, X_OK) == 0 ? 0 : 1);
        int status = -1;
        if (waitpid(check, &status, 0) != check || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "the user nobody cannot run " << VANTREL_BINARY;
    }
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.write("vantrel.ini", "-w2\n");
    ASSERT_EQ(chmod((dir.path() / "vantrel.ini").c_str(), 0), 0);
    ScratchDir capture;
    CapturedRun run({VANTREL_BINARY}, {"PATH=/nonexistent-vantrel-test-path"}, dir.path(),
                    capture.path() / "run", std::nullopt,
                    {.user = root ? std::optional<uid_t>(kNobody) : std::nullopt});
    const ProcessResult result = run.finish(10000);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        mark_banner(result.err),
        "vantrel.ini in the working directory cannot be read (Permission denied): it is passed over.\n" +
            kUsage);
}

}   // namespace
