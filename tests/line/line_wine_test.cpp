// vantrel.exe under Wine on the production line: --log's lines from
// children started with CreateProcess, their FILE_APPEND_DATA appends and
// LockFileEx'd serial numbers, and --ports' prefixed lines and summary.
// Each simulated board is a COM port of the shared Wine prefix.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/json_value.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = ":020000040800F2\n"
                             ":10000000000102030405060708090A0B0C0D0E0F78\n"
                             ":10002000000102030405060708090A0B0C0D0E0F58\n"
                             ":00000001FF\n";

// A COM port of the prefix for the simulator's pty: creating the link claims
// the number, which the end-to-end cases' runs share.
class ComPort {
public:
    ComPort(const fs::path& prefix, const std::string& slave)
    {
        for (unsigned candidate = 255; candidate > 30; --candidate) {
            std::error_code error;
            fs::create_symlink(slave, prefix / "dosdevices" / ("com" + std::to_string(candidate)), error);
            if (!error) {
                link_ = prefix / "dosdevices" / ("com" + std::to_string(candidate));
                number_ = candidate;
                return;
            }
        }
    }
    ~ComPort()
    {
        std::error_code error;
        if (number_ != 0)
            fs::remove(link_, error);
    }
    unsigned number() const { return number_; }

private:
    fs::path link_;
    unsigned number_ = 0;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(LineWine, PortsAtOnceEachLogItsLineAndTakeTheirOwnSerialNumber)
{
    const char* exe = std::getenv("VANTREL_WINDOWS_EXE");
    const char* prefix = std::getenv("VANTREL_WINE_PREFIX");
    ASSERT_TRUE(exe != nullptr && prefix != nullptr) << "run by ctest --preset wine";
    const fs::path wine = find_on_path("wine");
    ASSERT_FALSE(wine.empty());
    ScratchDir dir("vantrel-line-wine", ScratchDir::OnFailure::keep);
    dir.write("app.hex", kProgram);
    dir.write("counter.txt", "7\n");
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    std::vector<std::unique_ptr<ComPort>> ports;
    for (int i = 0; i < 2; ++i) {
        boards.push_back(std::make_unique<SimulatorProcess>());
        ASSERT_TRUE(boards.back()->start({VANTREL_SIM, "--part", "F1"}, dir.path(),
                                         dir.path() / ("sim" + std::to_string(i) + ".err"), 10s));
        ports.push_back(std::make_unique<ComPort>(prefix, boards.back()->slave()));
        ASSERT_NE(ports.back()->number(), 0u);
    }
    const std::string a = std::to_string(ports[0]->number());
    const std::string b = std::to_string(ports[1]->number());
    const std::vector<std::string> env = {"PATH=/nonexistent-vantrel-test-path", std::string("WINEPREFIX=") + prefix,
                                          "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    const ProcessResult result =
        run_process({wine.string(), exe, "--ports=" + a + ",30," + b, "--log=run.jsonl",
                     "--serial=0x08000010,counter.txt", "app.hex"},
                    env, dir.path(), dir.path() / "run", 60000);
    EXPECT_EQ(result.status, 5) << result.err;
    const std::vector<std::string> err = lines_of(result.err);
    ASSERT_GE(err.size(), 3u) << result.err;
    EXPECT_EQ(std::vector<std::string>(err.end() - 3, err.end()),
              (std::vector<std::string>{"[" + a + "] OK.", "[30] failed with result 5.", "[" + b + "] OK."}));
    std::set<std::string> serials;
    std::size_t count = 0;
    for (const std::string& line : lines_of(file_text(dir.path() / "run.jsonl"))) {
        const auto value = parse_json(line);
        ASSERT_TRUE(value.has_value()) << line;
        ++count;
        EXPECT_EQ(value->keys().size(), 15u);
        serials.insert(value->find("serial")->text);
        if (value->find("result")->text == "0") {
            EXPECT_EQ(value->find("unique_id")->text, "0C0B0A090807060504030201");
        } else {
            EXPECT_EQ(value->find("port")->text, "30");
            EXPECT_EQ(value->find("message")->text,
                      "There is no such device: check the port and that the adapter is plugged in.");
        }
    }
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(serials, (std::set<std::string>{"7", "8", "9"}));
    EXPECT_EQ(file_text(dir.path() / "counter.txt"), "10\n");
}

}   // namespace
