// The serial port layer on Linux and macOS: a terminal device in raw mode,
// read and written without blocking and waited on with poll against
// monotonic deadlines, so that every call ends within its timeout.

#include "port/port_backend.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "port/port_held.h"

#if defined(__linux__)
// The kernel's own terminal record, which carries any bit rate (BOTHER).
// <termios.h> defines the same names differently, so it is not included here.
#include <asm/termbits.h>
#include <linux/serial.h>
using LineSettings = struct termios2;
#elif defined(__APPLE__)
#include <IOKit/serial/ioss.h>
#include <termios.h>
using LineSettings = struct termios;
#else
#error "the serial port layer covers Linux and macOS"
#endif

namespace {

// One port per run: its timeouts, and its bit rate for the time a byte takes.
struct PortRecord {
    int fd = -1;
    PortTimeouts timeouts = {0, 0, 0, 0};
    std::uint32_t baud = 0;
};

PortRecord port_record;

using Nanoseconds = long long;
constexpr Nanoseconds kNsPerMs = 1000000;
// About 35 years: far beyond any timeout, small enough to add to the clock.
constexpr std::uint64_t kLongestMs = std::uint64_t{1} << 40;
// Start bit, 8 data bits, parity bit, stop bit.
constexpr std::uint64_t kBitsPerFrame = 11;

int fd_of(PortHandle port)
{
    return port >= 0 && port <= INT_MAX ? static_cast<int>(port) : -1;
}

Nanoseconds monotonic_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanoseconds>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The deadline of an operation on size bytes: multiplier * size + constant ms from now.
Nanoseconds deadline_for(std::uint32_t multiplier, std::size_t size, std::uint32_t constant)
{
    std::uint64_t total = kLongestMs;
    if (multiplier == 0 || size <= (kLongestMs - constant) / multiplier)
        total = std::uint64_t{multiplier} * size + constant;
    return monotonic_now() + static_cast<Nanoseconds>(total) * kNsPerMs;
}

// The poll timeout that reaches the deadline, rounded up so that poll never
// returns before it; 0 once the deadline has passed.
int ms_until(Nanoseconds deadline)
{
    const Nanoseconds left = deadline - monotonic_now();
    if (left <= 0)
        return 0;
    const Nanoseconds ms = (left + kNsPerMs - 1) / kNsPerMs;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void sleep_ns(Nanoseconds duration)
{
    timespec left{static_cast<time_t>(duration / 1000000000), static_cast<long>(duration % 1000000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

const PortTimeouts& timeouts_of(int fd)
{
    static const PortTimeouts none = {0, 0, 0, 0};
    return port_record.fd == fd ? port_record.timeouts : none;
}

struct StandardRate {
    std::uint32_t baud;
    speed_t code;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
#if defined(__linux__)
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
#endif
};

// The speed code of a standard rate, or 0 (which is B0) for any other.
speed_t standard_rate_code(std::uint32_t baud)
{
    for (const StandardRate& rate : kStandardRates)
        if (rate.baud == baud)
            return rate.code;
    return 0;
}

#if defined(__linux__)

bool read_line_settings(int fd, LineSettings& line)
{
    return ioctl(fd, TCGETS2, &line) == 0;
}

// The boot loader measures the rate from the synchronisation byte, so a rate
// near the one asked for works; the usual tolerance of a UART is some 3 %.
bool near_rate(std::uint32_t in_force, std::uint32_t asked)
{
    const std::uint64_t difference = in_force > asked ? in_force - asked : asked - in_force;
    return difference * 100 <= std::uint64_t{asked} * 3;
}

bool write_line_settings(int fd, LineSettings& line, std::uint32_t baud)
{
    // CIBAUD stays 0, so the input speed follows the output speed.
    const speed_t code = standard_rate_code(baud);
    line.c_cflag |= code != 0 ? code : BOTHER;
    line.c_ispeed = baud;
    line.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &line) != 0)
        return false;
    // Most drivers take a rate they cannot make without an error and put the
    // nearest one they can make (or their last, or 9600) in its place, which
    // the record then shows.
    LineSettings in_force{};
    return read_line_settings(fd, in_force) && near_rate(in_force.c_ospeed, baud);
}

// Most USB-serial drivers otherwise hold received bytes back for several
// milliseconds, which every acknowledge of the boot loader would wait for.
// Pseudo-terminals and some drivers refuse the request; the line works anyway.
void request_low_latency(int fd)
{
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

bool discard_received(int fd)
{
    return ioctl(fd, TCFLSH, TCIFLUSH) == 0;
}

// The session whose controlling terminal fd is; -1 unless it is the caller's.
pid_t session_of_terminal(int fd)
{
    pid_t session = -1;
    return ioctl(fd, TIOCGSID, &session) == 0 ? session : -1;
}

#else   // macOS

bool read_line_settings(int fd, LineSettings& line)
{
    return tcgetattr(fd, &line) == 0;
}

bool write_line_settings(int fd, LineSettings& line, std::uint32_t baud)
{
    const speed_t code = standard_rate_code(baud);
    // Any other rate goes to the driver after the record, which would
    // otherwise put the placeholder back.
    cfsetspeed(&line, code != 0 ? code : B9600);
    if (tcsetattr(fd, TCSANOW, &line) != 0)
        return false;
    speed_t speed = baud;
    return code != 0 || ioctl(fd, IOSSIOSPEED, &speed) == 0;
}

// The drivers here take no such request.
void request_low_latency(int) {}

bool discard_received(int fd)
{
    return tcflush(fd, TCIFLUSH) == 0;
}

pid_t session_of_terminal(int fd)
{
    return tcgetsid(fd);
}

#endif

// A write ends when the bytes are in the driver's queue, long before the last
// one is on the wire at low rates (a 256-byte block takes 300 ms at 9600 bit/s),
// yet the caller's wait for the device's answer starts when the send returns.
// So wait for the queue to empty, within the write deadline; unlike tcdrain,
// this never blocks past it.
void wait_until_sent(int fd, Nanoseconds deadline)
{
    const std::uint32_t baud = port_record.fd == fd && port_record.baud != 0 ? port_record.baud : 9600;
    const Nanoseconds frame = static_cast<Nanoseconds>(kBitsPerFrame * 1000000000 / baud);
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        const Nanoseconds left = deadline - monotonic_now();
        if (left <= 0)
            return;
        Nanoseconds wait = frame * queued;
        if (wait < 100000)
            wait = 100000;
        sleep_ns(wait < left ? wait : left);
    }
}

// A pseudo-terminal keeps TIOCEXCL after its last user exits, for as long as
// its other side is open: the next run by a user who is not root would find
// the simulated device busy. The flag and the lock files go when the run
// ends, by its end or by a signal.
volatile sig_atomic_t exclusive_fd = -1;

// Safe in a signal handler: ioctl and unlink are plain system calls here.
void release_port()
{
    if (exclusive_fd >= 0)
        ioctl(exclusive_fd, TIOCNXCL);
    release_lock_files();
}

// Every signal whose default ends the run and that a user or a script sends
// to stop it; SIGKILL cannot be caught.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

// Ctrl-C, a kill or a closed terminal end the run at once, as asked, once the
// port is given back. The device stays in its boot loader, ready for the next
// run. The run then ends by the signal, so that the caller sees why.
void on_stop_signal(int number)
{
    release_port();
    // A step line is all but always open while the port is held ("Entering
    // boot mode...", the dots of a transfer): the message starts a line of its own.
    static const char kInterrupted[] = "\nInterrupted.\n";
    if (write(STDERR_FILENO, kInterrupted, sizeof kInterrupted - 1) < 0) {
        // Nowhere to say it: the exit status still tells.
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(number, &standard, nullptr);
    sigset_t this_one;
    sigemptyset(&this_one);
    sigaddset(&this_one, number);
    sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
    raise(number);
}

}   // namespace

void catch_stop_signals()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : kStopSignals)
        sigaddset(&action.sa_mask, number);
    for (const int number : kStopSignals) {
        // A signal the caller ignores (nohup, a background job) stays ignored.
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(number, &action, nullptr);
    }
}

namespace {

// The terminal the run was started from: as a port it would take the
// synchronisation byte to the screen, read keystrokes as the boot loader's
// answers ("y" is 0x79, ACK) and be left raw. /dev/tty opens as the
// controlling terminal; the standard streams may sit on a terminal too.
bool own_terminal(int fd, const struct stat& device)
{
    const pid_t session = getsid(0);
    if (session > 0 && session_of_terminal(fd) == session)
        return true;
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        struct stat other {};
        if (isatty(stream) && fstat(stream, &other) == 0 && S_ISCHR(other.st_mode) &&
            other.st_rdev == device.st_rdev)
            return true;
    }
    return false;
}

PortFailure failure_of_open(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:   // a device node without its hardware
    case ENODEV:
        return PortFailure::no_such_device;
    case EACCES:
    case EPERM:
        return PortFailure::permission_denied;
    case EBUSY:   // the exclusive flag of another program
        return PortFailure::in_use;
    case EISDIR:
    case ENOTTY:
        return PortFailure::not_a_serial_port;
    default:
        return PortFailure::other;
    }
}

// Where a USB-serial adapter or a CDC-ACM device shows up.
struct DeviceFamily {
    const char* directory;
    const char* prefix;
};

constexpr DeviceFamily kDeviceFamilies[] = {
    {"/dev/serial/by-id", ""},
    {"/dev", "ttyUSB"},
    {"/dev", "ttyACM"},
    {"/dev", "cu.usb"},
};

// Into its sorted place; a name that does not fit, or comes after a full
// list, is left out.
void list_in_order(PortList& list, const char* directory, const char* name)
{
    char path[kListedNameSize];
    const int length = std::snprintf(path, sizeof path, "%s/%s", directory, name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return;
    std::size_t place = 0;
    while (place < list.count && std::strcmp(list.names[place], path) < 0)
        ++place;
    if (place == kMaxListedPorts)
        return;
    const std::size_t moved = list.count < kMaxListedPorts ? list.count - place : list.count - place - 1;
    std::memmove(list.names[place + 1], list.names[place], moved * kListedNameSize);
    std::memcpy(list.names[place], path, sizeof path);
    if (list.count < kMaxListedPorts)
        ++list.count;
}

}   // namespace

bool port_has_default()
{
    return false;
}

void port_list_devices(PortList& list)
{
    list.count = 0;
    for (const DeviceFamily& family : kDeviceFamilies) {
        DIR* directory = opendir(family.directory);
        if (directory == nullptr)
            continue;
        const std::size_t prefix_length = std::strlen(family.prefix);
        while (const dirent* entry = readdir(directory))
            if (entry->d_name[0] != '.' && std::strncmp(entry->d_name, family.prefix, prefix_length) == 0)
                list_in_order(list, family.directory, entry->d_name);
        closedir(directory);
    }
}

const char* port_access_group()
{
#if defined(__linux__)
    return "dialout";
#else
    return "";
#endif
}

PortHandle local_port_open(const char* name, PortFailure& failure)
{
    // Without O_NONBLOCK the open of a modem port waits for carrier.
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = failure_of_open(errno);
        return kInvalidPort;
    }
    struct stat device {};
    if (!isatty(fd) || fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) {
        close(fd);
        failure = PortFailure::not_a_serial_port;
        return kInvalidPort;
    }
    if (own_terminal(fd, device)) {
        close(fd);
        failure = PortFailure::own_terminal;
        return kInvalidPort;
    }
    // Every way a program can hold a port is honoured, and each comes before
    // TIOCEXCL: that is a flag of the device, not of this descriptor, and
    // setting it on a port another program holds would shut that program out
    // of its own port. Root passes TIOCEXCL, but not the others; a program
    // that takes no lock at all (a terminal program reading the port) shows
    // only among the open files of the processes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || device_open_elsewhere(device.st_rdev) ||
        !take_lock_files(name)) {
        close(fd);
        failure = PortFailure::in_use;
        return kInvalidPort;
    }
    static bool released_at_exit = false;
    if (!released_at_exit)
        released_at_exit = std::atexit(release_port) == 0;
    exclusive_fd = fd;   // before the flag: a signal may come at any time
    if (ioctl(fd, TIOCEXCL) != 0) {
        exclusive_fd = -1;
        release_lock_files();
        close(fd);
        failure = PortFailure::other;
        return kInvalidPort;
    }
    if (port_record.fd == fd)
        port_record = PortRecord{};
    failure = PortFailure::none;
    return fd;
}

bool local_port_set_line(PortHandle port, std::uint32_t baud)
{
    const int fd = fd_of(port);
    // Rate 0 would hang the line up, dropping DTR and RTS.
    LineSettings line{};
    if (fd < 0 || baud == 0 || !read_line_settings(fd, line))
        return false;
    // Set from scratch, so nothing a previous program left on the port (odd or
    // mark parity, flow control, echo, CR/LF translation) stays. Every byte
    // value passes unchanged both ways, received parity is not checked, and
    // HUPCL is off: the end of the run leaves DTR and RTS where reset_to_run put
    // them, with the device running its program. Reads wait in poll, not in
    // VMIN/VTIME.
    line.c_iflag = 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    line.c_cflag = CS8 | PARENB | CREAD | CLOCAL;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (!write_line_settings(fd, line, baud))
        return false;
    request_low_latency(fd);
    if (port_record.fd != fd)
        port_record = PortRecord{fd, {0, 0, 0, 0}, 0};
    port_record.baud = baud;
    return true;
}

bool local_port_set_timeouts(PortHandle port, const PortTimeouts& timeouts)
{
    const int fd = fd_of(port);
    if (fd < 0)
        return false;
    if (port_record.fd != fd)
        port_record = PortRecord{fd, {0, 0, 0, 0}, 0};
    port_record.timeouts = timeouts;
    return true;
}

bool local_port_set_lines(PortHandle port, ControlLines lines)
{
    // The other modem bits stay as they are; both lines change in one call.
    const int fd = fd_of(port);
    int bits = 0;
    if (fd < 0 || ioctl(fd, TIOCMGET, &bits) != 0)
        return false;
    bits = lines.dtr ? bits | TIOCM_DTR : bits & ~TIOCM_DTR;
    bits = lines.rts ? bits | TIOCM_RTS : bits & ~TIOCM_RTS;
    return ioctl(fd, TIOCMSET, &bits) == 0;
}

bool local_port_discard_input(PortHandle port)
{
    const int fd = fd_of(port);
    return fd >= 0 && discard_received(fd);
}

std::size_t local_port_send(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    const int fd = fd_of(port);
    if (fd < 0)
        return 0;
    const PortTimeouts& timeouts = timeouts_of(fd);
    const Nanoseconds deadline = deadline_for(timeouts.write_multiplier, size, timeouts.write_constant);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t put = write(fd, data + sent, size - sent);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0 || errno != EAGAIN)
            return sent;   // EIO: the adapter is gone
        const int wait = ms_until(deadline);
        pollfd writable{fd, POLLOUT, 0};
        const int ready = poll(&writable, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return sent;
    }
    wait_until_sent(fd, deadline);
    return sent;
}

std::size_t local_port_receive(PortHandle port, std::uint8_t* data, std::size_t size)
{
    const int fd = fd_of(port);
    if (fd < 0)
        return 0;
    const PortTimeouts& timeouts = timeouts_of(fd);
    const Nanoseconds deadline = deadline_for(timeouts.read_multiplier, size, timeouts.read_constant);
    std::size_t received = 0;
    while (received < size) {
        const int wait = ms_until(deadline);
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (readable.revents & POLLNVAL) != 0)
            break;
        if (ready == 0)
            break;   // poll waited past the deadline
        // With VMIN and VTIME 0 a read returns 0 when nothing is there, so a
        // hang-up shows only in poll: take what is left and stop.
        const ssize_t got = read(fd, data + received, size - received);
        if (got > 0)
            received += static_cast<std::size_t>(got);
        if ((readable.revents & (POLLHUP | POLLERR)) != 0)
            break;
        // Readable yet nothing read, or EIO: the adapter is gone.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    return received;
}

void port_pause(std::uint32_t milliseconds)
{
    sleep_ns(static_cast<Nanoseconds>(milliseconds) * kNsPerMs);
}

std::uint64_t port_clock_ms()
{
    return static_cast<std::uint64_t>(monotonic_now() / kNsPerMs);
}
