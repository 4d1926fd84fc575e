// The production line end to end: the built tool against simulated boards,
// with --log, --ports, --serial and --repeat, and Ctrl-C in each mode.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/event_log.h"
#include "tests/support/json_value.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 16 bytes at 0x08000000 and 16 at 0x08000020: the serial number fits in the gap.
const std::string kProgram = ":020000040800F2\n"
                             ":10000000000102030405060708090A0B0C0D0E0F78\n"
                             ":10002000000102030405060708090A0B0C0D0E0F58\n"
                             ":00000001FF\n";
constexpr const char* kSerial = "--serial=0x08000010,counter.txt";

// A default write of kProgram, line by line.
const std::vector<std::string> kWriteLines = {
    "Loading \"app.hex\"...OK.",
    "Loaded program address range is 0x08000000-0x0800002f.",
    "Entering boot mode...OK",
    "Erasing flash memory...OK.",
    "Writing memory 0x08000000-0x0800002f.",
    ".OK.",
};

const std::vector<std::string> kLogKeys = {"time",      "port",       "operation", "result",  "seconds",
                                           "product_id", "part",      "boot_loader", "unique_id", "files",
                                           "erased",    "written",    "verified",  "serial",  "message"};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines after "[<port>] ", without it.
std::vector<std::string> lines_of_port(const std::string& text, const std::string& port)
{
    std::vector<std::string> lines;
    const std::string prefix = "[" + port + "] ";
    for (const std::string& line : lines_of(text))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

std::vector<JsonValue> log_lines(const fs::path& path)
{
    std::vector<JsonValue> values;
    for (const std::string& line : lines_of(file_text(path))) {
        auto value = parse_json(line);
        EXPECT_TRUE(value.has_value()) << line;
        if (value)
            values.push_back(*value);
    }
    return values;
}

class Line : public testing::Test {
protected:
    // A simulated F1 board on the link "<name>", with its event log "<name>.events".
    std::string start_board(const std::string& name, std::vector<std::string> extra = {})
    {
        const fs::path link = dir_.path() / name;
        std::vector<std::string> argv = {VANTREL_SIM, "--part", "F1", "--link", link.string(), "--events",
                                         (dir_.path() / (name + ".events")).string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        boards_.push_back(std::make_unique<SimulatorProcess>());
        EXPECT_TRUE(boards_.back()->start(argv, dir_.path(), dir_.path() / (name + ".sim-err"), 10s));
        return link.string();
    }

    SimulatorProcess& board(std::size_t index) { return *boards_.at(index); }

    ProcessResult interrupted_in_erase(
        const std::vector<std::string>& names,
        const std::function<std::vector<std::string>(const std::vector<std::string>&)>& args);

    std::vector<std::string> events(const std::string& name) { return read_events(dir_.path() / (name + ".events")); }

    // PATH is the scratch directory, where the settings file is searched for after the executable's own.
    std::unique_ptr<CapturedRun> start_tool(const std::vector<std::string>& args, const std::string& capture = "run")
    {
        std::vector<std::string> argv = {VANTREL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<CapturedRun>(argv, std::vector<std::string>{"PATH=" + dir_.path().string()},
                                             dir_.path(), dir_.path() / capture);
    }

    ProcessResult run_tool(const std::vector<std::string>& args, unsigned timeout_ms = 20000)
    {
        auto run = start_tool(args);
        ProcessResult result = run->finish(timeout_ms);
        EXPECT_FALSE(result.timed_out);
        return result;
    }

    // Waits until the file holds at least count lines containing text.
    bool wait_for_lines(const fs::path& path, const std::string& text, std::size_t count,
                        std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            std::size_t found = 0;
            for (const std::string& line : lines_of(file_text(path)))
                found += line.find(text) != std::string::npos ? 1 : 0;
            if (found >= count)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // A minute from now for a stopped run to end: finish counts from the
    // run's start, which the waits before the stop may have used up.
    static ProcessResult finish_after_stop(CapturedRun& run)
    {
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.child().started_at());
        return run.finish(static_cast<unsigned>(ran.count()) + 60000);
    }

    std::size_t count_events(const std::string& name, const std::string& event)
    {
        const std::vector<std::string> all = events(name);
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), event));
    }

    bool wait_for_events(const std::string& name, const std::string& event, std::size_t count,
                         std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (count_events(name, event) >= count)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void SetUp() override
    {
        dir_.write("app.hex", kProgram);
        dir_.write("counter.txt", "1000\n");
    }

    ScratchDir dir_{"vantrel-line", ScratchDir::OnFailure::keep};
    std::vector<std::unique_ptr<SimulatorProcess>> boards_;
};

// Every key in order, the device's identity, what was erased and written,
// the file's name escaped and its hash; a failed run's line with its
// message; and the serial number in the device at its address.
TEST_F(Line, TheLogHoldsOneJsonLinePerRunWithEveryKey)
{
    const std::string port = start_board("board", {"--unique-id", "0123456789ABCDEF01234567"});
    const std::string name = "odd\t\"name\x01.hex";
    dir_.write(name, kProgram);
    ProcessResult result = run_tool({"-p" + port, "-e", "-v", "--log=run.jsonl", kSerial, name});
    ASSERT_EQ(result.status, 0) << result.err;
    result = run_tool({"-p" + port, "-r0x08000010:4", "--log=run.jsonl"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(":04001000E8030000"), std::string::npos) << "1000 at 0x08000010: " << result.out;
    result = run_tool({"-p" + (dir_.path() / "absent").string(), "--log=run.jsonl", "app.hex"});
    ASSERT_EQ(result.status, 5);

    const std::vector<JsonValue> lines = log_lines(dir_.path() / "run.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    for (const JsonValue& line : lines)
        EXPECT_EQ(line.keys(), kLogKeys);
    const JsonValue& write = lines[0];
    EXPECT_EQ(write.find("port")->text, port);
    EXPECT_EQ(write.find("operation")->text, "write");
    EXPECT_EQ(write.find("result")->text, "0");
    EXPECT_EQ(write.find("product_id")->text, "0x410");
    EXPECT_EQ(write.find("part")->kind, JsonValue::Kind::string);
    EXPECT_EQ(write.find("boot_loader")->text, "V2.2");
    EXPECT_EQ(write.find("unique_id")->text, "0123456789ABCDEF01234567");
    const JsonValue& file = write.find("files")->items.at(0);
    EXPECT_EQ(file.find("name")->text, name);
    EXPECT_EQ(file.find("bytes")->text, "32");
    EXPECT_EQ(file.find("sha256")->text.size(), 64u);
    EXPECT_EQ(write.find("erased")->items.at(0).text, "0x08000000-0x080003ff");
    EXPECT_EQ(write.find("written")->items.at(0).text, "0x08000000-0x080000ff");
    EXPECT_TRUE(write.find("verified")->boolean);
    EXPECT_EQ(write.find("serial")->text, "1000");
    EXPECT_EQ(write.find("message")->kind, JsonValue::Kind::null);
    EXPECT_NE(write.find("time")->text.find('Z'), std::string::npos);

    const JsonValue& read = lines[1];
    EXPECT_EQ(read.find("operation")->text, "read");
    EXPECT_EQ(read.find("unique_id")->text, "0123456789ABCDEF01234567") << "GET ID and the ID read for the log";
    EXPECT_EQ(read.find("verified")->kind, JsonValue::Kind::null);
    EXPECT_EQ(read.find("serial")->kind, JsonValue::Kind::null);

    const JsonValue& failed = lines[2];
    EXPECT_EQ(failed.find("result")->text, "5");
    EXPECT_EQ(failed.find("product_id")->kind, JsonValue::Kind::null);
    EXPECT_EQ(failed.find("message")->text,
              "There is no such device: check the port and that the adapter is plugged in.");
    EXPECT_EQ(file_text(dir_.path() / "counter.txt"), "1001\n");
}

// Without --log the wire is as before: the unique ID is read for the log alone.
TEST_F(Line, WithoutTheLogTheUniqueIdIsNotRead)
{
    const std::string port = start_board("board");
    ASSERT_EQ(run_tool({"-p" + port, "app.hex"}).status, 0);
    const std::string uid_read = "read 0x1FFFF7E8 12";
    const std::vector<std::string> without = events("board");
    EXPECT_EQ(std::find(without.begin(), without.end(), uid_read), without.end());
    ASSERT_EQ(run_tool({"-p" + port, "--log=run.jsonl", "app.hex"}).status, 0);
    const std::vector<std::string> with = events("board");
    EXPECT_EQ(std::count(with.begin(), with.end(), uid_read), 1);
}

// Four ports at once, one of them absent: each child's lines whole after
// its prefix, the summary in the order given, the largest result, and one
// serial number per run, each used once, the failed run's a gap.
TEST_F(Line, FourPortsAtOnceOneFailingEachWithItsOwnSerialNumber)
{
    std::vector<std::string> ports;
    for (const char* name : {"a", "b", "c"})
        ports.push_back(start_board(name));
    ports.insert(ports.begin() + 2, (dir_.path() / "absent").string());
    const ProcessResult result = run_tool(
        {"--ports=" + ports[0] + "," + ports[1] + "," + ports[2] + "," + ports[3], "--log=run.jsonl", kSerial, "app.hex"});
    EXPECT_EQ(result.status, 5) << result.err;
    std::vector<std::string> written = kWriteLines;
    written.push_back("OK.");
    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(lines_of_port(result.err, ports[i]), written) << result.err;
    }
    const std::vector<std::string> all = lines_of(result.err);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
              (std::vector<std::string>{"[" + ports[0] + "] OK.", "[" + ports[1] + "] OK.",
                                        "[" + ports[2] + "] failed with result 5.", "[" + ports[3] + "] OK."}));
    const std::vector<JsonValue> lines = log_lines(dir_.path() / "run.jsonl");
    ASSERT_EQ(lines.size(), 4u);
    std::set<std::string> serials;
    for (const JsonValue& line : lines) {
        serials.insert(line.find("serial")->text);
        if (line.find("port")->text == ports[2]) {
            EXPECT_EQ(line.find("result")->text, "5");
        }
    }
    EXPECT_EQ(serials, (std::set<std::string>{"1000", "1001", "1002", "1003"}));
    EXPECT_EQ(file_text(dir_.path() / "counter.txt"), "1004\n");
}

// A -p from the settings file is replaced by each port's own.
TEST_F(Line, PortsReplaceAPortFromTheSettingsFile)
{
    const std::string port = start_board("board");
    dir_.write("vantrel.ini", "-p/nonexistent-vantrel-port\n");
    const ProcessResult result = run_tool({"--ports=" + port, "app.hex"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_of(result.err).back(), "[" + port + "] OK.");
}

// A station: the first board at once, the board left in the fixture never
// again, the next one once the fixture was empty, and one put in while the
// last was taken out at once (a new unique ID). Ctrl-C while waiting ends
// it with the summary and 0.
TEST_F(Line, AStationProgramsEachNewBoardOnceAndSkipsTheOneLeftIn)
{
    const std::string port = start_board("board");
    const fs::path log = dir_.path() / "run.jsonl";
    auto station = start_tool({"-p" + port, "--repeat", "--log=run.jsonl", kSerial, "app.hex"});
    ASSERT_TRUE(wait_for_lines(log, "\"result\"", 1, 60s));
    // Left in the fixture: polled three times, answered, never run again.
    ASSERT_TRUE(wait_for_events("board", "cmd 0x02", count_events("board", "cmd 0x02") + 3, 60s));
    EXPECT_EQ(log_lines(log).size(), 1u);
    kill(board(0).child().pid(), SIGUSR1);
    // Three silent polls of three unanswered bytes each.
    ASSERT_TRUE(wait_for_events("board", "unanswered", 9, 60s));
    kill(board(0).child().pid(), SIGUSR2);
    ASSERT_TRUE(wait_for_lines(log, "\"result\"", 2, 60s));
    // Once the wait has read this board's unique ID, another board in its
    // place. Its GET ID is too early: a board swapped before the read would
    // be the one the wait found, left in.
    const std::string unique_id_read = "read 0x1FFFF7E8 12";
    ASSERT_TRUE(wait_for_events("board", unique_id_read, count_events("board", unique_id_read) + 1, 60s));
    kill(board(0).child().pid(), SIGUSR2);
    ASSERT_TRUE(wait_for_lines(log, "\"result\"", 3, 60s));
    ASSERT_TRUE(wait_for_lines(dir_.path() / "run.err", "Waiting for the next board", 3, 60s));
    kill(station->child().pid(), SIGINT);
    const ProcessResult result = finish_after_stop(*station);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_of(result.err).back(), "3 runs: 3 ended with 0, 0 failed.");
    std::set<std::string> ids;
    std::vector<std::string> serials;
    for (const JsonValue& line : log_lines(log)) {
        ids.insert(line.find("unique_id")->text);
        serials.push_back(line.find("serial")->text);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(serials, (std::vector<std::string>{"1000", "1001", "1002"}));
}

// Ctrl-C while the boards erase (20 s long): the run is stopped with SIGINT,
// and ends by it.
ProcessResult Line::interrupted_in_erase(const std::vector<std::string>& names,
                                         const std::function<std::vector<std::string>(const std::vector<std::string>&)>& args)
{
    std::vector<std::string> ports;
    for (const std::string& name : names)
        ports.push_back(start_board(name, {"--erase-ms", "20000"}));
    auto run = start_tool(args(ports));
    for (const std::string& name : names)
        EXPECT_TRUE(wait_for_events(name, "cmd 0x43", 1, 60s));
    kill(run->child().pid(), SIGINT);
    const ProcessResult result = finish_after_stop(*run);
    EXPECT_EQ(result.signal, SIGINT) << result.err;
    return result;
}

// The processes whose parent is pid, from /proc.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const std::string stat = file_text(entry.path() / "stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(end + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// Gone, or a zombie that no one reaps (an init that does not reap).
bool ended(pid_t pid)
{
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || stat.compare(end + 1, 3, " Z ") == 0;
}

struct KilledCase {
    const char* name;
    std::vector<std::string> boards;
    std::function<std::vector<std::string>(const std::vector<std::string>&)> args;
};

class LineKilled : public Line, public testing::WithParamInterface<KilledCase> {};

// A station or a --ports run killed with SIGKILL while its children erase
// leaves none of them running: each ends within seconds, not after its
// 20-s erase.
TEST_P(LineKilled, ItsChildrenEndWithIt)
{
    const KilledCase& c = GetParam();
    std::vector<std::string> ports;
    for (const std::string& name : c.boards)
        ports.push_back(start_board(name, {"--erase-ms", "20000"}));
    auto run = start_tool(c.args(ports));
    for (const std::string& name : c.boards)
        ASSERT_TRUE(wait_for_events(name, "cmd 0x43", 1, 60s));
    const std::vector<pid_t> children = children_of(run->child().pid());
    ASSERT_EQ(children.size(), c.boards.size());
    run->child().kill_and_reap(SIGKILL);
    const auto deadline = Clock::now() + 10s;
    for (const pid_t child : children) {
        while (!ended(child) && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(ended(child)) << "child " << child << " outlived its parent";
        // Nothing of this test goes on running, passed or not.
        kill(child, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineKilled,
    testing::Values(
        KilledCase{"station", {"board"}, [](const auto& ports) { return std::vector<std::string>{"-p" + ports[0], "--repeat", "app.hex"}; }},
        KilledCase{"ports",
                   {"a", "b"},
                   [](const auto& ports) {
                       return std::vector<std::string>{"--ports=" + ports[0] + "," + ports[1], "app.hex"};
                   }}),
    [](const testing::TestParamInfo<KilledCase>& killed) { return std::string(killed.param.name); });

// With --ports every child says "Interrupted.", and the summary follows.
TEST_F(Line, CtrlCDuringPortsRunsStopsEveryChildAndEndsByTheSignalAfterTheSummary)
{
    const ProcessResult result = interrupted_in_erase(
        {"a", "b"}, [](const auto& ports) { return std::vector<std::string>{"--ports=" + ports[0] + "," + ports[1], "app.hex"}; });
    for (const char* name : {"a", "b"}) {
        const auto lines = lines_of_port(result.err, (dir_.path() / name).string());
        ASSERT_FALSE(lines.empty()) << result.err;
        EXPECT_EQ(lines.back(), "was interrupted.") << result.err;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Interrupted."), lines.end()) << result.err;
    }
}

// A station's run is interrupted as ever; the station's summary follows.
TEST_F(Line, CtrlCDuringAStationsRunEndsItByTheSignalAfterTheSummary)
{
    const ProcessResult result = interrupted_in_erase(
        {"board"}, [](const auto& ports) { return std::vector<std::string>{"-p" + ports[0], "--repeat", "app.hex"}; });
    const auto lines = lines_of(result.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Interrupted.");
    EXPECT_EQ(lines.back(), "0 runs: 0 ended with 0, 0 failed.");
}

// A logged run that a stop ends writes no line: it has no result.
TEST_F(Line, CtrlCDuringALoggedRunEndsItByTheSignalWithoutALine)
{
    const ProcessResult result = interrupted_in_erase(
        {"board"}, [](const auto& ports) { return std::vector<std::string>{"-p" + ports[0], "--log=run.jsonl", "app.hex"}; });
    EXPECT_EQ(lines_of(result.err).back(), "Interrupted.");
    EXPECT_EQ(file_text(dir_.path() / "run.jsonl"), "");
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class LineRefusal : public Line, public testing::WithParamInterface<RefusalCase> {};

// Refused with 1 before any port opens, any child starts or any number is taken.
TEST_P(LineRefusal, RefusedWithOneBeforeAnythingIsTaken)
{
    const RefusalCase& c = GetParam();
    const ProcessResult result = run_tool(c.args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("could not be opened"), std::string::npos) << result.err;
    EXPECT_EQ(file_text(dir_.path() / "counter.txt"), "1000\n");
}

const std::string kAbsent = "-p/nonexistent-vantrel-port";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRefusal,
    testing::Values(
        RefusalCase{"ports_with_a_port", {"--ports=/x,/y", "-p/z", "app.hex"}, "does not go with -p on the command line"},
        RefusalCase{"ports_with_a_read", {"--ports=/x,/y", "-r0x08000000:16"}, "does not go with a read (-r)"},
        RefusalCase{"seventeen_ports",
                    {"--ports=/1,/2,/3,/4,/5,/6,/7,/8,/9,/10,/11,/12,/13,/14,/15,/16,/17", "app.hex"},
                    "at most 16 ports"},
        RefusalCase{"serial_with_a_read", {kAbsent, kSerial, "-r0x08000000:16"}, "does not go with a read (-r)"},
        RefusalCase{"serial_without_a_program", {kAbsent, kSerial, "-i"}, "this run writes no flash"},
        RefusalCase{"serial_unaligned", {kAbsent, "--serial=0x08000012,counter.txt", "app.hex"}, "not a multiple of 4"},
        RefusalCase{"serial_outside_the_flash", {kAbsent, "--serial=0x20000000,counter.txt", "app.hex"},
                    "outside the flash"},
        RefusalCase{"serial_on_loaded_bytes", {kAbsent, "--serial=0x08000004,counter.txt", "app.hex"},
                    "where the serial number would go"},
        RefusalCase{"serial_above_the_program_without_e", {kAbsent, "--serial=0x08000100,counter.txt", "app.hex"},
                    "above the program's last byte"},
        RefusalCase{"counter_not_a_number", {kAbsent, "--serial=0x08000010,app.hex", "app.hex"},
                    "does not hold one decimal number"},
        RefusalCase{"log_not_writable", {kAbsent, "--log=/nonexistent-vantrel-dir/run.jsonl", "app.hex"},
                    "The log file /nonexistent-vantrel-dir/run.jsonl cannot be opened for appending."}),
    [](const testing::TestParamInfo<RefusalCase>& refusal) { return std::string(refusal.param.name); });

// A FIFO gives its bytes once; each port's child would open it again.
TEST_F(Line, PortsRefuseAFirmwareFileThatIsAFifo)
{
    const fs::path fifo = dir_.path() / "app.hex.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo) << kProgram; });
    const ProcessResult result = run_tool({"--ports=/x,/y", "app.hex.fifo"});
    writer.join();
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("a firmware file that is a FIFO"), std::string::npos) << result.err;
}

}   // namespace
