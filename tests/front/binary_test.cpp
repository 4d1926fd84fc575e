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
#include "front/usage_text.h"

namespace {

const char* const kPause = "\nType Enter to exit...";

struct ToolRun {
    int status = -1;   // the exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

enum class Input { null_device, pipe_with_enter };

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the tool with args in directory, standard input as given, and its
// output streams caught in files. A run that does not end within ten
// seconds is killed and reported.
ToolRun run_tool(const std::filesystem::path& directory, const std::vector<std::string>& args, Input input)
{
    TempDir capture;
    const std::string out_path = (capture.path() / "stdout").string();
    const std::string err_path = (capture.path() / "stderr").string();

    std::vector<std::string> strings = {VANTREL_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // No search path of the machine's own may hold a settings file.
    std::string path_variable = "PATH=/nonexistent-vantrel-test-path";
    char* envp[] = {path_variable.data(), nullptr};

    int input_pipe[2] = {-1, -1};
    if (input == Input::pipe_with_enter && pipe(input_pipe) != 0)
        return {};

    const pid_t child = fork();
    if (child == 0) {
        const int in = input == Input::pipe_with_enter ? input_pipe[0] : open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(127);
        if (input_pipe[1] >= 0)
            close(input_pipe[1]);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    if (input == Input::pipe_with_enter) {
        close(input_pipe[0]);
        if (child > 0 && write(input_pipe[1], "\n", 1) != 1)
            ADD_FAILURE() << "could not feed standard input";
        close(input_pipe[1]);
    }
    if (child < 0)
        return {};

    ToolRun run;
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &wait_status, 0);
            ADD_FAILURE() << "the run did not end";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    run.out = file_text(out_path);
    run.err = mark_banner(file_text(err_path));
    return run;
}

struct ToolCase {
    const char* name;
    std::string settings_file;   // none when empty
    std::vector<std::string> args;
    Input input;
    int status;
    std::string err;   // "<dir>" stands for the scratch directory
};

class Tool : public testing::TestWithParam<ToolCase> {};

std::string with_directory(std::string text, const std::string& directory)
{
    for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;)
        text.replace(at, 5, directory);
    return text;
}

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
                 kNoPort + " could not be opened.\n"},
        ToolCase{"PortMissingForRead", "-p" + kNoPort + ":57600\n", {"-r0x08000000:16", "-w1"},
                 Input::null_device, 5, kNoPort + " could not be opened.\n" + kPause},
        ToolCase{"PortMissingForWrite", "", {"app.hex", "-p" + kNoPort}, Input::null_device, 5,
                 "Loading \"app.hex\"...OK.\n"
                 "Loaded program address range is 0x08000000-0x08000000.\n" +
                     kNoPort + " could not be opened.\n"}),
    [](const testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.name); });

}  // namespace
