#include "tests/front/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/front/usage_text.h"
#include "tests/support/scratch_dir.h"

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
    ScratchDir capture;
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

std::string with_directory(std::string text, const std::string& directory)
{
    for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;)
        text.replace(at, 5, directory);
    return text;
}
