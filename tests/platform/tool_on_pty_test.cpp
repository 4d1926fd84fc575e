// The built tool on a pseudo-terminal the test holds: ports another program
// holds, or the tool may not open, are refused before a byte is sent, and a
// stop signal gives the port back and ends the run by that signal. And the
// lock files of the port layer, which other programs judge.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include "tests/port/pty_pair.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string pid_line(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
    return text;
}

// True while the terminal's exclusive flag is set: a fresh open shows it
// (root passes the flag, a user who is not root meets it as EBUSY).
bool exclusive(const std::string& terminal)
{
    const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    int flag = 0;
    const bool set = ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
    close(fd);
    return set;
}

constexpr uid_t kNobody = 65534;

// The build directory may lie where nobody cannot reach it.
bool nobody_can_run_the_tool()
{
    const pid_t check = fork();
    if (check == 0)
        _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 && access(VANTREL_BINARY, X_OK) == 0 ? 0 : 1);
    int status = -1;
    return waitpid(check, &status, 0) == check && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool with no settings file to find, in /, standard input on /dev/null
// and its output caught in the scratch directory; as the user nobody when asked.
class ToolRun {
public:
    explicit ToolRun(const std::vector<std::string>& args, bool as_nobody = false,
                     const std::optional<std::string>& controlling_terminal = std::nullopt)
        : run_(command(args), {"PATH=/nonexistent-vantrel-test-path"}, "/", scratch_.path() / "run",
               std::nullopt,
               {.user = as_nobody ? std::optional<uid_t>(kNobody) : std::nullopt,
                .controlling_terminal = controlling_terminal})
    {
    }

    pid_t pid() { return run_.child().pid(); }
    // A run still going after ten seconds is killed.
    ProcessResult finish()
    {
        const ProcessResult result = run_.finish(10000);
        EXPECT_FALSE(result.timed_out) << "the run did not end";
        return result;
    }

private:
    static std::vector<std::string> command(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {VANTREL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    const ScratchDir scratch_{"vantrel-port-run"};
    CapturedRun run_;
};

const std::vector<std::uint8_t> kNothing;

// What another program does to the port before the run, and undoes after it.
enum class Holder { none, open_only, flock, lock_file, unreadable_as_nobody };

struct RefusalCase {
    const char* name;
    Holder holder;
    std::string port;   // "<pty>": the pseudo-terminal
    const char* reason;
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesThePortAndWhyGivesFiveAndSendsNothing)
{
    const RefusalCase& c = GetParam();
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const std::string port = c.port == "<pty>" ? pair.port_path : c.port;
    int holder = -1;
    std::string lock_file;
    switch (c.holder) {
    case Holder::none:
        break;
    case Holder::open_only:   // a terminal program reading the port: no lock, no flag
    case Holder::flock:
        holder = open(pair.port_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        if (c.holder == Holder::flock) {
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        break;
    case Holder::lock_file: {
        lock_file = lock_file_of(pair.port_path);
        if (lock_file.empty())
            GTEST_SKIP() << "no writable lock directory";
        std::ofstream(lock_file) << pid_line(getpid());   // this test runs: a live lock
        break;
    }
    case Holder::unreadable_as_nobody:
        if (getuid() != 0 || !nobody_can_run_the_tool())
            GTEST_SKIP() << "needs root, and a tool that nobody may run";
        break;
    }

    ToolRun run({"-p" + port, "-r0x08000000:16"}, c.holder == Holder::unreadable_as_nobody);
    const ProcessResult result = run.finish();
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.err, port + " could not be opened.\n" + c.reason + "\n");
    EXPECT_EQ(device_read(pair.device, 16, 100), kNothing);
    EXPECT_FALSE(exclusive(pair.port_path)) << "the refused run made the port exclusive";
    if (!lock_file.empty()) {
        EXPECT_EQ(file_text(lock_file), pid_line(getpid())) << "the refused run touched the holder's lock";
        unlink(lock_file.c_str());
    }
    if (holder >= 0)
        close(holder);
    close(pair.device);
}

const char* const kInUse = "It is in use by another program: close that program, then try again.";

INSTANTIATE_TEST_SUITE_P(
    Ports, Refusal,
    testing::Values(
        RefusalCase{"absent", Holder::none, "/nonexistent/vantrel/ttyUSB0",
                    "There is no such device: check the port and that the adapter is plugged in."},
        RefusalCase{"notASerialPort", Holder::none, "/dev/null", "It is not a serial port."},
        RefusalCase{"openWithoutALock", Holder::open_only, "<pty>", kInUse},
        RefusalCase{"flocked", Holder::flock, "<pty>", kInUse},
        RefusalCase{"lockFileOfARunningProgram", Holder::lock_file, "<pty>", kInUse},
        RefusalCase{"permissionDenied", Holder::unreadable_as_nobody, "<pty>",
                    "Permission denied: add the user to the dialout group, then log in again."}),
    CaseName());

// The terminal the run was started from is no port: neither as /dev/tty nor
// by its own name. Nothing goes to the screen, and it is left as it was.
TEST(OwnTerminal, IsRefusedWithFiveAndLeftAlone)
{
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    termios before{};
    const int watch = open(pair.port_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_EQ(tcgetattr(watch, &before), 0);
    for (const std::string& port : {std::string("/dev/tty"), pair.port_path}) {
        SCOPED_TRACE(port);
        ToolRun run({"-p" + port, "-r0x08000000:16"}, false, pair.port_path);
        const ProcessResult result = run.finish();
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(result.err, port +
                                  " could not be opened.\n"
                                  "It is the terminal vantrel runs in: give the serial adapter's device.\n");
        EXPECT_EQ(device_read(pair.device, 16, 100), kNothing);
        termios after{};
        ASSERT_EQ(tcgetattr(watch, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "the run changed the terminal's settings";
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_FALSE(exclusive(pair.port_path));
    }
    close(watch);
    close(pair.device);
}

// The lock is found through the device's real name, whatever link the port
// is opened by, and one that names no running process is taken over.
TEST(PortLockFiles, AStaleLockIsTakenOverAndGoesWithTheRun)
{
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const std::string lock_file = lock_file_of(pair.port_path);
    if (lock_file.empty())
        GTEST_SKIP() << "no writable lock directory";
    const ScratchDir directory("vantrel-port-link");
    ASSERT_FALSE(directory.path().empty());
    const std::string link = (directory.path() / "usb-FTDI_FT232R-if00-port0").string();
    ASSERT_EQ(symlink(pair.port_path.c_str(), link.c_str()), 0);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

    for (const std::string& stale : {pid_line(gone), std::string("garbage\n"), std::string()}) {
        std::ofstream(lock_file) << stale;
        const pid_t run = fork();
        if (run == 0) {
            PortFailure failure = PortFailure::none;
            if (port_open(link.c_str(), failure) == kInvalidPort)
                std::exit(1);
            std::exit(file_text(lock_file) == pid_line(getpid()) ? 0 : 2);
        }
        int status = -1;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "lock \"" << stale << "\": " << (WEXITSTATUS(status) == 1 ? "refused" : "not ours while open");
        EXPECT_NE(access(lock_file.c_str(), F_OK), 0) << "the lock file outlived the run";
    }
    unlink(lock_file.c_str());
    close(pair.device);
}

// A stale lock of another user's, which this one may not remove from the
// sticky lock directory, does not make the port in use: the run says so,
// goes on without a lock file and leaves the stale one as it was.
TEST(PortLockFiles, AStaleLockThisUserMayNotRemoveIsPassedOver)
{
    if (getuid() != 0 || !nobody_can_run_the_tool())
        GTEST_SKIP() << "needs root, and a tool that nobody may run";
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const std::string lock_file = lock_file_of(pair.port_path);
    struct stat directory {};
    if (lock_file.empty() || stat(lock_file.substr(0, lock_file.rfind('/')).c_str(), &directory) != 0 ||
        (directory.st_mode & S_ISVTX) == 0)
        GTEST_SKIP() << "no sticky lock directory";
    ASSERT_EQ(chmod(pair.port_path.c_str(), 0666), 0);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    std::ofstream(lock_file) << pid_line(gone);

    ToolRun run({"-p" + pair.port_path, "-r0x08000000:16"}, true);
    EXPECT_EQ(device_read(pair.device, 1, 5000), std::vector<std::uint8_t>{0x7F}) << "the run did not go on";
    const ProcessResult result = run.finish();
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              lock_file + " is a stale lock file (process " + std::to_string(gone) +
                  " has ended) that this user may not remove; the port is used without one. \"sudo rm " +
                  lock_file + "\" removes it.\n");
    EXPECT_EQ(file_text(lock_file), pid_line(gone));
    unlink(lock_file.c_str());
    close(pair.device);
}

class StopSignal : public testing::TestWithParam<int> {};

// The device stays silent, so the run is waiting for the answer to its
// synchronisation when the signal comes: the usual moment of a Ctrl-C.
TEST_P(StopSignal, GivesThePortBackSaysSoAndEndsByTheSignal)
{
    const int number = GetParam();
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const std::string lock_file = lock_file_of(pair.port_path);

    // SIGQUIT's default leaves a core, which nobody here wants: the run
    // starts without the right to one.
    const rlimit no_core{0, 0};
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_CORE, &no_core);
    ToolRun run({"-p" + pair.port_path, "-r0x08000000:16"});
    ASSERT_EQ(device_read(pair.device, 1, 5000), std::vector<std::uint8_t>{0x7F});
    EXPECT_TRUE(exclusive(pair.port_path)) << "the run does not hold the port exclusively";
    if (!lock_file.empty()) {
        EXPECT_EQ(file_text(lock_file), pid_line(run.pid()));
    }
    kill(run.pid(), number);
    const ProcessResult result = run.finish();
    setrlimit(RLIMIT_CORE, &core);

    EXPECT_EQ(result.signal, number) << "status " << result.status;
    EXPECT_EQ(result.err, "Entering boot mode...\nInterrupted.\n");
    EXPECT_FALSE(exclusive(pair.port_path)) << "the next run by a user who is not root would get 5";
    if (!lock_file.empty()) {
        EXPECT_NE(access(lock_file.c_str(), F_OK), 0) << "the lock file outlived the run";
    }
    EXPECT_EQ(device_read(pair.device, 16, 300), kNothing) << "the run went on after the signal";
    close(pair.device);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

}   // namespace
