#pragma once

// Runs the built tool as a user would: in a given working directory, with
// no search path of the machine's own, standard input as given, and its
// output streams caught.

#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;   // the exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Standard input: /dev/null, or a pipe holding one Enter.
enum class Input { null_device, pipe_with_enter };

// What follows "... could not be opened." for a port path that does not exist.
inline const std::string kNoSuchDevice =
    "There is no such device: check the port and that the adapter is plugged in.\n";

// A run that does not end within timeout_ms (ten seconds unless told) is
// killed and reported.
ToolRun run_tool(const std::filesystem::path& directory, const std::vector<std::string>& args, Input input,
                 unsigned timeout_ms = 10000);

// The text with every "<dir>" replaced by the scratch directory's path.
std::string with_directory(std::string text, const std::string& directory);
