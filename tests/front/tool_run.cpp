#include "tests/front/tool_run.h"

#include <gtest/gtest.h>

#include "tests/front/usage_text.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

ToolRun run_tool(const std::filesystem::path& directory, const std::vector<std::string>& args, Input input,
                 unsigned timeout_ms)
{
    const ScratchDir capture;
    std::vector<std::string> argv = {VANTREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    // No search path of the machine's own may hold a settings file.
    const ProcessResult result =
        run_process(argv, {"PATH=/nonexistent-vantrel-test-path"}, directory, capture.path() / "run", timeout_ms,
                    input == Input::pipe_with_enter ? std::optional<std::string>("\n") : std::nullopt);
    if (result.timed_out) {
        ADD_FAILURE() << "the run did not end";
        return {};
    }
    return {result.status, result.out, mark_banner(result.err)};
}

std::string with_directory(std::string text, const std::string& directory)
{
    for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;)
        text.replace(at, 5, directory);
    return text;
}
