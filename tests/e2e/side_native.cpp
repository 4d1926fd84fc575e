// The native side of the end-to-end runs: the tool opens the simulator's pty
// by its path. VANTREL_E2E_PREFIX, when set, is a command that wraps each run
// of the tool (valgrind, say).

#include "tests/e2e/side.h"

#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;

bool side_runs_case(Side side)
{
    return side != Side::wine_only;
}

PortNames side_port_names(const fs::path& link, const fs::path& absent)
{
    return {link.string(), link.string(), absent.string(), absent.string()};
}

void side_attach_port(const std::string&) {}

ToolFile side_tool()
{
    return {VANTREL_BINARY, "vantrel"};
}

std::vector<std::string> side_command(const fs::path& tool, const std::vector<std::string>& args)
{
    std::vector<std::string> command;
    if (const char* prefix = std::getenv("VANTREL_E2E_PREFIX")) {
        std::istringstream words(prefix);
        for (std::string word; words >> word;)
            command.push_back(
                command.empty() && word.find('/') == std::string::npos ? find_on_path(word).string() : word);
    }
    command.push_back(tool.string());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> side_environment(const fs::path& path_directory)
{
    return {"PATH=" + path_directory.string()};
}

std::string side_normalise(const std::string& text)
{
    return text;
}

// Process start and exit; under the sanitizers on a loaded machine a run of
// 80 s came 1.05 s over its timeouts.
unsigned side_margin_ms()
{
    return 2000;
}

bool side_sees_port_vanish()
{
    return true;
}

ToolLoadWatch side_watch_tool_load(const fs::path&)
{
    return {};
}

bool side_tool_loaded(ToolLoadWatch&)
{
    return true;
}
