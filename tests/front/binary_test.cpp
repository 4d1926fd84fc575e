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
#include <sys/wait.h>
#include <unistd.h>

#include "front/temp_dir.h"
#include "front/tool_run.h"
#include "front/usage_text.h"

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
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    if (!c.settings_file.empty())
        dir.write("vantrel.ini", with_directory(c.settings_file, dir.path().string()));
    dir.write("app.hex", ":020000040800F2\n:0100000055AA\n");
    dir.write("high.hex", ":020000040800F2\n:01400000556A\n");
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(with_directory(a, dir.path().string()));

    const ToolRun run = run_tool(dir.path(), args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, with_directory(c.err, dir.path().string()));
    EXPECT_EQ(run.out, "");
}

const std::string kNoPort = "<dir>/no-such-port";

INSTANTIATE_TEST_SUITE_P(
    Runs, Tool,
    testing::Values(
        ToolCase{"NoItems", "", {}, Input::null_device, 0, kUsage},
        ToolCase{"WaitModeTwoPausesAfterUsage", "-w2\n", {}, Input::pipe_with_enter, 0, kUsage + kPause},
        ToolCase{"WaitModeTwoAtEndOfInput", "-w2\n", {}, Input::null_device, 0, kUsage + kPause},
        ToolCase{"WaitModeOneBadOption", "-w1\n", {"-x"}, Input::pipe_with_enter, 1, kUsage + kPause},
        ToolCase{"WaitModeOneSuccess", "-w1\n", {}, Input::null_device, 0, kUsage},
        ToolCase{"TrailingSpaceFromCommandLine", "", {"-o "}, Input::null_device, 1, kUsage},
        ToolCase{"ProgramAboveFlashBase", "", {"high.hex"}, Input::null_device, 0,
                 "Loading \"high.hex\"...OK.\n" + kUsage},
        ToolCase{"MissingHexFile", "-w2\n", {"missing.hex", "app.hex"}, Input::pipe_with_enter, 2,
                 std::string("Loading \"missing.hex\"...Unable to open.\n") + kPause},
        ToolCase{"PortMissingForLock", "", {"-p" + kNoPort, "-l"}, Input::null_device, 5,
                 kNoPort + " could not be opened.\n" + kNoSuchDevice},
        ToolCase{"PortMissingForRead", "-p" + kNoPort + ":57600\n", {"-r0x08000000:16", "-w1"},
                 Input::null_device, 5, kNoPort + " could not be opened.\n" + kNoSuchDevice + kPause},
        ToolCase{"PortMissingForWrite", "", {"app.hex", "-p" + kNoPort}, Input::null_device, 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n" + kNoSuchDevice}),
    [](const testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.name); });

}  // namespace
