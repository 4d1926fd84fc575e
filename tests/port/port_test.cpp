// The POSIX serial port layer over pseudo-terminals: the line is raw, every
// wait ends at its deadline and no earlier, and the port is held exclusively.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>

#include "port/port_held.h"
#include "tests/port/pty_pair.h"
#include "tests/support/scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Timed bounds leave room for a loaded machine; the lower bounds are exact.
constexpr long long kLateMs = 150;

std::vector<std::uint8_t> every_byte_value()
{
    std::vector<std::uint8_t> bytes(256);
    for (int value = 0; value < 256; ++value)
        bytes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    return bytes;
}

// The lowest descriptor number free: unchanged when nothing was leaked.
int lowest_free_descriptor()
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

// What a terminal program could leave on the port: cooked input, echo,
// XON/XOFF, CR/LF translation, 7 bits, odd parity, two stop bits, hardware
// flow control, hang-up on close and a blocking read. (A Linux pseudo-terminal
// keeps 8 bits without parity whatever it is told.)
void leave_port_dirty(int fd)
{
    termios dirty{};
    ASSERT_EQ(tcgetattr(fd, &dirty), 0);
    dirty.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | IGNBRK | BRKINT | PARMRK | INPCK;
    dirty.c_oflag |= OPOST | ONLCR;
    dirty.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    dirty.c_cflag = (dirty.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
#ifdef CMSPAR
    dirty.c_cflag |= CMSPAR;
#endif
    dirty.c_cc[VMIN] = 5;
    dirty.c_cc[VTIME] = 3;
    cfsetspeed(&dirty, B9600);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &dirty), 0);
}

struct Opened {
    PortHandle port;
    PortFailure failure;
};

Opened open_port(const std::string& path)
{
    PortFailure failure = PortFailure::none;
    const PortHandle port = port_open(path.c_str(), failure);
    return {port, failure};
}

}   // namespace

struct NameCase {
    std::uint32_t port;
    const char* device_path;
    std::size_t size;
    const char* expected;
};

TEST(PortDeviceName, ComesFromThePathOrElseThePortNumber)
{
    const NameCase cases[] = {
        {1, "", 64, "/dev/ttyS0"},   // COM1
        {12, "", 64, "/dev/ttyS11"},
        {4294967295u, "", 64, "/dev/ttyS4294967294"},
        {0, "", 64, "/dev/ttyS-1"},   // there is no COM0: a name no driver creates
        {3, nullptr, 64, "/dev/ttyS2"},
        {3, "/dev/ttyUSB0", 64, "/dev/ttyUSB0"},
        {3, "/dev/ttyUSB10", 14, "/dev/ttyUSB10"},   // just fits with its terminator
        {3, "/dev/ttyUSB10", 13, ""},                // cut to /dev/ttyUSB1 it would name another adapter
        {11, "", 11, ""},
    };
    for (const NameCase& c : cases) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        port_device_name(c.port, c.device_path, out, c.size);
        EXPECT_STREQ(out, c.expected) << "port " << c.port << ", path "
                                      << (c.device_path ? c.device_path : "null") << ", size " << c.size;
    }
    const Opened absent = open_port("/dev/ttyS-1");
    EXPECT_EQ(absent.port, kInvalidPort);
    EXPECT_EQ(absent.failure, PortFailure::no_such_device);
}

TEST(PortOpen, RefusesWhatIsNoTerminalWithItsReason)
{
    const ScratchDir scratch("vantrel-port-test");
    ASSERT_FALSE(scratch.path().empty());
    scratch.write("regular", "");
    const std::string regular = (scratch.path() / "regular").string();
    const struct {
        const char* path;
        PortFailure failure;
    } cases[] = {
        {"/nonexistent/vantrel/ttyUSB0", PortFailure::no_such_device},
        {regular.c_str(), PortFailure::not_a_serial_port},
        {"/dev/null", PortFailure::not_a_serial_port},
        {"/tmp", PortFailure::not_a_serial_port},
    };
    const int free_before = lowest_free_descriptor();
    for (const auto& c : cases) {
        const Opened opened = open_port(c.path);
        EXPECT_EQ(opened.port, kInvalidPort) << c.path;
        EXPECT_EQ(opened.failure, c.failure) << c.path;
    }
    EXPECT_EQ(lowest_free_descriptor(), free_before) << "a refused open kept its descriptor";
}

TEST_F(PortOnPty, ASecondOpenOfAHeldPortFailsAndLeavesTheHolderWorking)
{
    const Opened second = open_port(pair.port_path);
    EXPECT_EQ(second.port, kInvalidPort);
    EXPECT_EQ(second.failure, PortFailure::in_use);

    ASSERT_TRUE(port_set_timeouts(port, {0, 500, 0, 500}));
    device_write(pair.device, {0x79});
    std::uint8_t byte = 0;
    EXPECT_EQ(port_receive(port, &byte, 1), 1u);
    EXPECT_EQ(byte, 0x79);
}

#ifdef TIOCGEXCL
// A pseudo-terminal (the simulated device) keeps its exclusive flag while its
// other side is open: a run that left it set would make the next run by a
// user who is not root fail to open the port.
TEST(PortOpen, TheExclusiveFlagGoesWhenTheRunEnds)
{
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const pid_t run = fork();
    if (run == 0)
        std::exit(open_port(pair.port_path).port == kInvalidPort ? 1 : 0);
    int status = -1;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run could not open the port";

    const int next = open(pair.port_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(next, 0);
    int exclusive = -1;
    ASSERT_EQ(ioctl(next, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(next);
    close(pair.device);
}
#endif

TEST(PortOpen, APortLockedByAnotherProgramIsRefusedAndLeftAsItWas)
{
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const int other = open(pair.port_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    const Opened refused = open_port(pair.port_path);
    EXPECT_EQ(refused.port, kInvalidPort);
    EXPECT_EQ(refused.failure, PortFailure::in_use);
#ifdef TIOCGEXCL
    int exclusive = -1;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0)
        << "the refused open made the port exclusive, shutting out its holder's next open";
#endif

    close(other);
    const PortHandle port = open_port(pair.port_path).port;
    EXPECT_NE(port, kInvalidPort) << "the port stays refused after its holder let go";
    if (port != kInvalidPort)
        close_port(port);
    close(pair.device);
}

// The lock files of the ports a process opens are removed at its end. The
// record of them has a fixed room: a port opened again takes no more of it,
// and ports past it go without lock files rather than past its end.
TEST(PortLockFiles, APortPastTheRecordsRoomGoesWithoutAndEveryLockTakenIsRemoved)
{
    release_lock_files();   // the ports of earlier tests in this process
    const PtyPair again = open_pty_pair();
    ASSERT_FALSE(again.port_path.empty());
    const std::string again_lock = lock_file_of(again.port_path);
    if (again_lock.empty())
        GTEST_SKIP() << "no writable lock directory";
    for (std::size_t i = 0; i < 4 * kLockedPortsMax; ++i) {
        const Opened opened = open_port(again.port_path);
        ASSERT_NE(opened.port, kInvalidPort) << "open " << i;
        close(static_cast<int>(opened.port));
    }
    // More than the record holds, in one lock directory or two.
    std::vector<PtyPair> pairs(2 * kLockedPortsMax);
    std::vector<int> ports;
    for (PtyPair& pair : pairs) {
        pair = open_pty_pair();
        ASSERT_FALSE(pair.port_path.empty());
        const Opened opened = open_port(pair.port_path);
        ASSERT_NE(opened.port, kInvalidPort) << pair.port_path;
        ports.push_back(static_cast<int>(opened.port));
    }
    EXPECT_EQ(access(again_lock.c_str(), F_OK), 0);
    EXPECT_NE(access(lock_file_of(pairs.back().port_path).c_str(), F_OK), 0)
        << "a port past the record's room was locked";

    release_lock_files();
    EXPECT_NE(access(again_lock.c_str(), F_OK), 0);
    for (const PtyPair& pair : pairs)
        EXPECT_NE(access(lock_file_of(pair.port_path).c_str(), F_OK), 0) << pair.port_path << " kept its lock";
    for (const int port : ports)
        close(port);
    for (const PtyPair& pair : pairs)
        close(pair.device);
    close(again.device);
}

// A port that another program turns out to hold gives back the locks of
// its own open only: those of a port this process opened before stay.
TEST(PortLockFiles, APortFoundHeldLeavesTheLocksOfAPortOpenedBefore)
{
    release_lock_files();
    const PtyPair first = open_pty_pair();
    const PtyPair held = open_pty_pair();
    ASSERT_FALSE(first.port_path.empty());
    ASSERT_FALSE(held.port_path.empty());
    const std::string first_lock = lock_file_of(first.port_path);
    if (first_lock.empty())
        GTEST_SKIP() << "no writable lock directory";
    const Opened opened = open_port(first.port_path);
    ASSERT_NE(opened.port, kInvalidPort);
    const std::string held_lock = lock_file_of(held.port_path);
    ASSERT_TRUE(write_lock_file(held_lock, getppid()));   // a running process

    const Opened refused = open_port(held.port_path);
    EXPECT_EQ(refused.port, kInvalidPort);
    EXPECT_EQ(refused.failure, PortFailure::in_use);
    EXPECT_EQ(access(first_lock.c_str(), F_OK), 0) << "the refused open removed another port's lock";
    EXPECT_EQ(access(held_lock.c_str(), F_OK), 0) << "the refused open removed its holder's lock";

    unlink(held_lock.c_str());
    close_port(opened.port);
    close(first.device);
    close(held.device);
}

TEST_F(PortOnPty, TheLineIsTheBootLoadersWhateverWasLeftOnThePort)
{
    const int fd = static_cast<int>(port);
    leave_port_dirty(fd);
    ASSERT_TRUE(port_set_line(port, 115200));

    termios line{};
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    EXPECT_EQ(line.c_iflag &
                  (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | IGNBRK | BRKINT | PARMRK | INPCK),
              0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARODD | CSTOPB | CRTSCTS | HUPCL), 0u);
#ifdef CMSPAR
    EXPECT_EQ(line.c_cflag & CMSPAR, 0u) << "mark or space parity instead of even";
#endif
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B115200));

    // Rate 0 would hang the line up: refused, and the line stays as it is.
    EXPECT_FALSE(port_set_line(port, 0));
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
}

TEST_F(PortOnPty, EveryByteValuePassesUnchangedBothWays)
{
    leave_port_dirty(static_cast<int>(port));
    ASSERT_TRUE(port_set_line(port, 115200));
    ASSERT_TRUE(port_set_timeouts(port, {1, 1000, 1, 1000}));
    // Ascending, so XON (0x11) comes before XOFF (0x13): flow control left on
    // would stop the port's output as well as swallow both.
    const std::vector<std::uint8_t> all = every_byte_value();

    device_write(pair.device, all);
    std::vector<std::uint8_t> received(all.size() + 1);
    EXPECT_EQ(port_receive(port, received.data(), all.size()), all.size());
    received.resize(all.size());
    EXPECT_EQ(received, all);
    EXPECT_TRUE(device_read(pair.device, 1, 50).empty()) << "the port echoed what it received";

    EXPECT_EQ(port_send(port, all.data(), all.size()), all.size());
    EXPECT_EQ(device_read(pair.device, all.size() + 1, 300), all);
}

struct SilentCase {
    PortTimeouts timeouts;
    std::size_t size;
    long long deadline_ms;
};

TEST_F(PortOnPty, AReceiveWithNothingToReadEndsAtItsDeadline)
{
    const SilentCase cases[] = {
        {{0, 120, 0, 0}, 1, 120}, {{20, 50, 0, 0}, 5, 150},   // the multiplier counts per byte asked for
    };
    for (const SilentCase& c : cases) {
        ASSERT_TRUE(port_set_timeouts(port, c.timeouts));
        std::uint8_t buffer[8];
        const auto start = Clock::now();
        EXPECT_EQ(port_receive(port, buffer, c.size), 0u);
        const long long elapsed = ms_since(start);
        EXPECT_GE(elapsed, c.deadline_ms);
        EXPECT_LT(elapsed, c.deadline_ms + kLateMs);
    }
}

TEST_F(PortOnPty, APartialReplyGivesItsCountAtTheDeadline)
{
    ASSERT_TRUE(port_set_timeouts(port, {0, 200, 0, 0}));
    device_write(pair.device, {0x79, 0x1F});
    std::uint8_t buffer[5] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port_receive(port, buffer, 5), 2u);
    const long long elapsed = ms_since(start);
    EXPECT_GE(elapsed, 200);
    EXPECT_LT(elapsed, 200 + kLateMs);
    EXPECT_EQ(buffer[0], 0x79);
    EXPECT_EQ(buffer[1], 0x1F);
}

TEST_F(PortOnPty, AReceiveReturnsAsSoonAsAllItsBytesArrived)
{
    ASSERT_TRUE(port_set_timeouts(port, {1, 2000, 0, 0}));
    std::thread device([this] {
        device_write(pair.device, {1, 2});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        device_write(pair.device, {3, 4, 5, 6});
    });
    std::uint8_t buffer[4] = {};
    const auto start = Clock::now();
    const std::size_t received = port_receive(port, buffer, 4);
    const long long elapsed = ms_since(start);
    device.join();
    EXPECT_EQ(received, 4u);
    EXPECT_LT(elapsed, 1000) << "waited for the deadline of 2004 ms";
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // What was not asked for stays for the next receive.
    EXPECT_EQ(port_receive(port, buffer, 2), 2u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[1], 6);
}

TEST_F(PortOnPty, DiscardDropsWhatArrivedBeforeIt)
{
    device_write(pair.device, {0x79, 0x79, 0x79});
    pollfd readable{static_cast<int>(port), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 1000), 1);
    EXPECT_TRUE(port_discard_input(port));

    ASSERT_TRUE(port_set_timeouts(port, {0, 300, 0, 0}));
    device_write(pair.device, {0x1F});
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(port_receive(port, buffer, 4), 1u);
    EXPECT_EQ(buffer[0], 0x1F);
}

TEST_F(PortOnPty, ASendLargerThanTheDriverCanHoldIsWrittenWhole)
{
    std::vector<std::uint8_t> data(64 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    ASSERT_TRUE(port_set_timeouts(port, {0, 0, 0, 3000}));
    std::vector<std::uint8_t> arrived;
    std::thread device([&] { arrived = device_read(pair.device, data.size(), 3000); });
    EXPECT_EQ(port_send(port, data.data(), data.size()), data.size());
    device.join();
    EXPECT_EQ(arrived, data);
}

TEST_F(PortOnPty, ASendThatCannotGoOutEndsAtItsDeadlineWithTheCountWritten)
{
    // The device reads nothing, so the pair's buffer fills and stays full.
    const std::vector<std::uint8_t> data(1024 * 1024, 0x55);
    ASSERT_TRUE(port_set_timeouts(port, {0, 0, 0, 150}));
    const auto start = Clock::now();
    const std::size_t sent = port_send(port, data.data(), data.size());
    const long long elapsed = ms_since(start);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, data.size());
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 150 + kLateMs);
    EXPECT_EQ(device_read(pair.device, data.size(), 300).size(), sent);
}

TEST_F(PortOnPty, AnUnpluggedAdapterEndsReceiveAndSendAtOnce)
{
    ASSERT_TRUE(port_set_timeouts(port, {0, 2000, 0, 2000}));
    unplug();
    std::uint8_t buffer[4] = {0x7F, 0x7F, 0x7F, 0x7F};

    auto start = Clock::now();
    EXPECT_EQ(port_receive(port, buffer, 4), 0u);
    EXPECT_LT(ms_since(start), 1000);

    start = Clock::now();
    EXPECT_EQ(port_send(port, buffer, 4), 0u);
    EXPECT_LT(ms_since(start), 1000);
}

namespace {

std::atomic<int> alarms{0};

void count_alarm(int)
{
    alarms.fetch_add(1);
}

// SIGALRM every 20 ms through a handler installed without SA_RESTART, so that
// sleeps and polls under way return EINTR.
struct Interruptions {
    Interruptions()
    {
        struct sigaction action {};
        action.sa_handler = count_alarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous);
        const itimerval every{{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions()
    {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
    struct sigaction previous {};
};

}   // namespace

TEST_F(PortOnPty, SignalsNeitherShortenAPauseNorEndAReceive)
{
    ASSERT_TRUE(port_set_timeouts(port, {0, 150, 0, 0}));
    Interruptions interruptions;
    alarms = 0;

    auto start = Clock::now();
    port_pause(100);
    EXPECT_GE(ms_since(start), 100);

    std::uint8_t byte = 0;
    start = Clock::now();
    EXPECT_EQ(port_receive(port, &byte, 1), 0u);
    EXPECT_GE(ms_since(start), 150);

    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(70));
        device_write(pair.device, {0x79});
    });
    EXPECT_EQ(port_receive(port, &byte, 1), 1u);
    device.join();
    EXPECT_EQ(byte, 0x79);
    EXPECT_GT(alarms.load(), 3) << "no signal arrived during the waits";
}
