// The Wine side of the end-to-end runs: vantrel.exe reaches the simulator as
// a COM port, since Wine opens COMn through the symlink dosdevices/comn of its
// prefix. Each case runs in a process of its own, in parallel with others, in
// the prefix that the fixture test wine_prefix.sh made (VANTREL_WINE_PREFIX):
// it takes the first free COM number by creating that symlink, and gives it
// back at its end. Wine points com1 at /dev/ttyS0 at every start, so no case
// ever takes port 1.

#include "tests/e2e/side.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kFirstPortNumber = 2;
constexpr unsigned kLastPortNumber = 255;
constexpr unsigned kAbsentPortNumber = 30;   // never taken: the cases' port that does not exist

struct WineSetup {
    fs::path exe;
    fs::path wine;
    fs::path prefix;
    unsigned port_number = 0;   // the case's COM port; 0 until it has one
};

WineSetup wine_setup;

std::vector<std::string> wine_environment(const std::string& path)
{
    // mscoree and mshtml off: a fresh prefix would otherwise look for Mono and Gecko.
    return {"PATH=" + path, "WINEPREFIX=" + wine_setup.prefix.string(), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml="};
}

fs::path port_link(unsigned number)
{
    return wine_setup.prefix / "dosdevices" / ("com" + std::to_string(number));
}

std::string port_device(unsigned number)
{
    return "\\\\.\\COM" + std::to_string(number);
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
        const char* prefix = std::getenv("VANTREL_WINE_PREFIX");
        ASSERT_TRUE(prefix != nullptr && *prefix != '\0')
            << "VANTREL_WINE_PREFIX is not set: ctest --preset wine makes the prefix in its fixture test "
               "(tests/e2e/wine_prefix.sh) and names it";
        wine_setup.prefix = prefix;
        ASSERT_TRUE(fs::is_directory(wine_setup.prefix / "dosdevices"))
            << wine_setup.prefix << " is not a Wine prefix";
    }

    void TearDown() override
    {
        if (wine_setup.port_number == 0)
            return;
        std::error_code error;
        fs::remove(port_link(wine_setup.port_number), error);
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
    return {std::to_string(wine_setup.port_number), port_device(wine_setup.port_number),
            std::to_string(kAbsentPortNumber), port_device(kAbsentPortNumber)};
}

// Creating the symlink is what claims the number: it fails where another
// case's link already stands.
void side_attach_port(const std::string& slave)
{
    if (wine_setup.port_number != 0) {
        const fs::path link = port_link(wine_setup.port_number);
        const fs::path temporary = link.string() + ".tmp";
        std::error_code error;
        fs::remove(temporary, error);
        fs::create_symlink(slave, temporary, error);
        ASSERT_FALSE(error) << "cannot create " << temporary << ": " << error.message();
        fs::rename(temporary, link, error);
        ASSERT_FALSE(error) << "cannot replace " << link << ": " << error.message();
        return;
    }
    for (unsigned number = kFirstPortNumber; number <= kLastPortNumber; ++number) {
        if (number == kAbsentPortNumber)
            continue;
        std::error_code error;
        fs::create_symlink(slave, port_link(number), error);
        if (!error) {
            wine_setup.port_number = number;
            return;
        }
        ASSERT_EQ(error, std::errc::file_exists)
            << "cannot create " << port_link(number) << ": " << error.message();
    }
    FAIL() << "every COM port from " << kFirstPortNumber << " to " << kLastPortNumber << " is taken in "
           << wine_setup.prefix;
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

bool side_sees_port_vanish()
{
    return false;
}

// Wine opens the executable to map it once its own start-up is done; the
// case's copy of vantrel.exe is opened by nothing else while it runs.
ToolLoadWatch side_watch_tool_load(const fs::path& tool)
{
    ToolLoadWatch watch{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    if (watch.fd >= 0 && inotify_add_watch(watch.fd, tool.c_str(), IN_OPEN) < 0) {
        close(watch.fd);
        watch.fd = -1;
    }
    return watch;
}

bool side_tool_loaded(ToolLoadWatch& watch)
{
    if (watch.fd < 0)
        return true;   // no watch: nothing to go by, so no run is taken for a failed start-up
    alignas(inotify_event) char events[4096];
    const bool opened = read(watch.fd, events, sizeof events) > 0;
    close(watch.fd);
    watch.fd = -1;
    return opened;
}
