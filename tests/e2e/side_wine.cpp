// The Wine side of the end-to-end runs: vantrel.exe reaches the simulator as
// COM7, since Wine opens COMn through the symlink dosdevices/comn of its
// prefix. Wine points com1 at /dev/ttyS0 at every start, so no case ever names
// port 1. One prefix serves the whole test binary run, since creating one
// takes seconds.

#include "tests/e2e/side.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPortNumber = "7";
constexpr const char* kAbsentPortNumber = "30";

struct WineSetup {
    fs::path exe;
    fs::path wine;
    std::optional<ScratchDir> prefix_directory;
    fs::path prefix;
};

WineSetup wine_setup;

std::vector<std::string> wine_environment(const std::string& path)
{
    // mscoree and mshtml off: a fresh prefix would otherwise look for Mono and Gecko.
    return {"PATH=" + path, "WINEPREFIX=" + wine_setup.prefix.string(), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// wineboot and wineserver are scripts that need the usual tools; the runs
// of the tool itself get a PATH of their own.
std::string system_path()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

class WinePrefix : public testing::Environment {
public:
    void SetUp() override
    {
        const char* exe = std::getenv("VANTREL_WINDOWS_EXE");
        ASSERT_TRUE(exe != nullptr && *exe != '\0')
            << "VANTREL_WINDOWS_EXE is not set: it must name the vantrel.exe to test "
               "(cmake --preset windows && cmake --build --preset windows builds build/windows/vantrel.exe)";
        wine_setup.exe = exe;
        ASSERT_TRUE(fs::is_regular_file(wine_setup.exe)) << "VANTREL_WINDOWS_EXE=" << exe << " is not a file";
        wine_setup.wine = find_on_path("wine");
        ASSERT_FALSE(wine_setup.wine.empty()) << "wine is not on PATH";
        const fs::path wineboot = find_on_path("wineboot");
        ASSERT_FALSE(wineboot.empty()) << "wineboot is not on PATH";

        wine_setup.prefix = wine_setup.prefix_directory.emplace("vantrel-e2e-wine").path();
        ASSERT_FALSE(wine_setup.prefix.empty());
        // One server for the whole run, started first so that it logs to a
        // file of its own: a server that a run of the tool started would keep
        // that run's standard error. (It takes the first pty it opens as its
        // controlling terminal and dumps its objects at each hang-up.)
        const fs::path wineserver = find_on_path("wineserver");
        ASSERT_FALSE(wineserver.empty()) << "wineserver is not on PATH";
        const ProcessResult server = run_process({wineserver.string(), "-p"}, wine_environment(system_path()),
                                                 wine_setup.prefix, wine_setup.prefix / "wineserver", 30000);
        ASSERT_EQ(server.status, 0) << "wineserver -p failed:\n" << server.err;
        const ProcessResult boot = run_process({wineboot.string(), "-i"}, wine_environment(system_path()),
                                               wine_setup.prefix, wine_setup.prefix / "wineboot", 180000);
        ASSERT_EQ(boot.status, 0) << "wineboot -i failed in " << wine_setup.prefix << ":\n" << boot.err;
    }

    void TearDown() override
    {
        if (wine_setup.prefix.empty())
            return;
        const fs::path wineserver = find_on_path("wineserver");
        if (!wineserver.empty())
            run_process({wineserver.string(), "-k"}, wine_environment(system_path()), wine_setup.prefix,
                        wine_setup.prefix / "wineserver-stop", 30000);
        wine_setup.prefix_directory.reset();
    }
};

[[maybe_unused]] testing::Environment* const wine_prefix = testing::AddGlobalTestEnvironment(new WinePrefix);

}   // namespace

bool side_runs_case(Side side)
{
    return side != Side::native_only;
}

PortNames side_port_names(const fs::path&, const fs::path&)
{
    return {kPortNumber, std::string("\\\\.\\COM") + kPortNumber, kAbsentPortNumber,
            std::string("\\\\.\\COM") + kAbsentPortNumber};
}

void side_attach_port(const std::string& slave)
{
    const fs::path link = wine_setup.prefix / "dosdevices" / (std::string("com") + kPortNumber);
    const fs::path temporary = link.string() + ".tmp";
    std::error_code error;
    fs::remove(temporary, error);
    fs::create_symlink(slave, temporary, error);
    ASSERT_FALSE(error) << "cannot create " << temporary << ": " << error.message();
    fs::rename(temporary, link, error);
    ASSERT_FALSE(error) << "cannot replace " << link << ": " << error.message();
}

ToolFile side_tool()
{
    return {wine_setup.exe, "vantrel.exe"};
}

std::vector<std::string> side_command(const fs::path& tool, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {wine_setup.wine.string(), tool.string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> side_environment(const fs::path& path_directory)
{
    return wine_environment(path_directory.string());
}

// The C runtime's text mode writes each "\n" as CR LF on standard output and
// standard error; the cases state LF, and the crlf runs pin the CR LF.
std::string side_normalise(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

unsigned side_margin_ms()
{
    return 3000;
}
