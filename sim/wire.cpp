#include "sim/wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/board.h"

namespace {

bool set_flags(int fd, int status_flags)
{
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | status_flags) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// The descriptor given to wire_open has turned readable.
bool stop_asked(const Wire& wire)
{
    pollfd stop = {wire.stop, POLLIN, 0};
    return poll(&stop, 1, 0) > 0;
}

timespec monotonic_timespec(WireClock::time_point when)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec result{};
    result.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    result.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return result;
}

// An idle virtual CPU wakes from a timer tens of microseconds late, so an
// exact wait wakes this much early and spins the rest.
constexpr std::chrono::microseconds spin_margin{100};

// Sleeps until deadline while watching the line, so that a host that gives
// up and closes the port during a long reply is still seen as a reset.
// An exact wait ends at the deadline rather than when the kernel gets round
// to it: the moments a reply is complete on the wire. False when a stop was
// asked for or the host hung up.
bool wait_until(Wire& wire, WireClock::time_point deadline, bool exact)
{
    const auto margin = exact ? WireClock::duration(spin_margin) : WireClock::duration::zero();
    for (;;) {
        if (stop_asked(wire) || wire.hung_up) {
            return false;
        }
        const auto left = deadline - WireClock::now();
        if (left <= WireClock::duration::zero()) {
            return true;
        }
        if (left <= margin) {
            while (WireClock::now() < deadline) {
            }
            return true;
        }
        if (left < std::chrono::milliseconds(2)) {
            // Against the deadline itself, so a late wake-up is not added
            // to the next one; a stop signal ends it early.
            const timespec until = monotonic_timespec(deadline - margin);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            continue;
        }
        // poll ends late by its slack: stop a millisecond short and sleep
        // the rest against the clock.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() - 1;
        // No events asked for on the master: poll still reports its hangup.
        pollfd fds[2] = {{wire.master, 0, 0}, {wire.stop, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(std::min<long long>(ms, 1000))) > 0 &&
            (fds[0].revents & POLLHUP) != 0) {
            wire.hung_up = true;
        }
    }
}

void write_all(Wire& wire, const std::uint8_t* data, std::size_t size);

// What the host sent comes straight back, as on a half-duplex line.
void echo(Wire& wire, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t back[4096];
    for (std::size_t i = 0; i < size; ++i) {
        back[i] = data[i];
        if (wire.echo_collides && data[i] == wire.echo_collision) {
            back[i] = static_cast<std::uint8_t>(data[i] ^ 0x5A);
            wire.echo_collides = false;
        }
    }
    write_all(wire, back, size);
}

enum class Fill { data, nothing, hangup, stop };

// Waits for what the host sends and reads it. A slave that no process holds
// open reads EIO (Linux) or end of file.
Fill fill(Wire& wire, int timeout_ms = -1)
{
    pollfd fds[2] = {{wire.master, POLLIN, 0}, {wire.stop, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    // The first byte of a frame came when poll saw it, not when it is read.
    const auto arrived = WireClock::now();
    if (ready > 0 && fds[1].revents != 0) {
        return Fill::stop;
    }
    if (ready <= 0 || fds[0].revents == 0) {
        return Fill::nothing;
    }
    std::uint8_t buffer[4096];
    const ssize_t count = read(wire.master, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return Fill::nothing;
    }
    if (count <= 0) {
        wire.hung_up = true;
        return Fill::hangup;
    }
    std::size_t size = static_cast<std::size_t>(count);
    if (wire.board != nullptr) {
        size = board_take(*wire.board, wire, buffer, size, arrived);
    }
    if (wire.echo && size > 0) {
        echo(wire, buffer, size);
    }
    // Bytes that came in one burst still take their wire time one after
    // another. They cannot have come faster than the wire, so the line has
    // been busy with them since the first one arrived.
    for (std::size_t i = 0; i < size; ++i) {
        wire.rx_free = std::max(wire.rx_free, arrived) + wire.byte_time;
        wire.received.push_back({buffer[i], wire.rx_free});
    }
    return size > 0 ? Fill::data : Fill::nothing;
}

// Writes all of data unless the host goes away or a stop is asked for.
void write_all(Wire& wire, const std::uint8_t* data, std::size_t size)
{
    while (size > 0 && !stop_asked(wire) && !wire.hung_up) {
        const ssize_t count =
            wire.board != nullptr ? board_write(wire.master, data, size) : write(wire.master, data, size);
        if (count > 0) {
            data += count;
            size -= static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        // The host is not reading; wait until it does or hangs up.
        pollfd fds[2] = {{wire.master, POLLOUT, 0}, {wire.stop, POLLIN, 0}};
        if (poll(fds, 2, 50) > 0 && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            wire.hung_up = true;
            return;
        }
    }
}

}   // namespace

bool wire_open(Wire& wire, int stop, std::uint32_t baud, std::uint32_t latency_ms, std::string& slave_path,
               std::string& error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("could not create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(master);
    if (name == nullptr || !set_flags(master, O_NONBLOCK)) {
        error = std::string("could not set up the pseudo-terminal: ") + std::strerror(errno);
        close(master);
        return false;
    }
    slave_path = name;
    // Settings made on the master apply to the slave's line: raw bytes both
    // ways until the host sets its own.
    termios settings{};
    if (tcgetattr(master, &settings) != 0) {
        error = std::string("could not read the terminal settings: ") + std::strerror(errno);
        close(master);
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    if (tcsetattr(master, TCSANOW, &settings) != 0) {
        error = std::string("could not make the terminal raw: ") + std::strerror(errno);
        close(master);
        return false;
    }
    wire.master = master;
    wire.stop = stop;
    wire.latency = std::chrono::milliseconds(latency_ms);
    if (baud != 0) {
        wire.byte_time = std::chrono::nanoseconds(11'000'000'000ull / baud);
    }
    return true;
}

void wire_open_board(Wire& wire, int stop, std::uint32_t baud, std::uint32_t latency_ms, Board& board)
{
    wire.stop = stop;
    wire.board = &board;
    wire.latency = std::chrono::milliseconds(latency_ms);
    if (baud != 0) {
        wire.byte_time = std::chrono::nanoseconds(11'000'000'000ull / baud);
    }
}

bool wire_wait_for_host(Wire& wire)
{
    for (;;) {
        if (!wire.received.empty()) {
            return true;
        }
        if (wire.board != nullptr && wire.master < 0 && !board_accept(*wire.board, wire)) {
            return false;
        }
        switch (fill(wire)) {
        case Fill::stop:
            return false;
        case Fill::hangup: {
            if (wire.board != nullptr) {
                wire.hung_up = false;
                board_hang_up(*wire.board, wire);
                break;
            }
            // A hung-up master polls ready at once; sleep instead of spinning.
            wire.hung_up = false;
            pollfd wake = {wire.stop, POLLIN, 0};
            poll(&wake, 1, 2);
            break;
        }
        case Fill::data:
        case Fill::nothing:
            break;
        }
    }
}

RxResult wire_receive(Wire& wire, std::uint8_t& value)
{
    if (wire.closed) {
        return RxResult::closed;
    }
    if (wire.hung_up) {
        return RxResult::hangup;
    }
    while (wire.received.empty()) {
        switch (fill(wire)) {
        case Fill::stop:
            return RxResult::stop;
        case Fill::hangup:
            return RxResult::hangup;
        case Fill::data:
        case Fill::nothing:
            break;
        }
    }
    const RxByte next = wire.received.front();
    wire.received.pop_front();
    wire.frame_done = std::max(wire.frame_done, next.done);
    value = next.value;
    return RxResult::byte;
}

namespace {

// The moment a stray byte with after_ms is due.
WireClock::time_point stray_due(const Wire& wire, const StrayByte& stray)
{
    return wire.frame_done + std::chrono::milliseconds(*stray.after_ms);
}

bool send_stray(Wire& wire, StrayByte& stray)
{
    stray.sent = true;
    return wire_reply(wire, &stray.value, 1, 0);
}

}   // namespace

bool wire_reply(Wire& wire, const std::uint8_t* data, std::size_t size, std::uint32_t work_ms,
                StrayByte* stray)
{
    if (stray != nullptr && !stray->sent) {
        if (!stray->after_ms) {
            return wire_reply(wire, data, size, work_ms) && send_stray(wire, *stray);
        }
        if (!wait_until(wire, stray_due(wire, *stray), false) || !send_stray(wire, *stray)) {
            return false;
        }
    }
    if (wire.closed) {
        return false;
    }
    const auto start = std::max({WireClock::now(), wire.frame_done, wire.tx_free}) +
                       std::chrono::milliseconds(work_ms) + wire.latency;
    if (wire.byte_time.count() == 0) {
        // Without --latency-ms, only the device's own work is waited for.
        if (!wait_until(wire, start, wire.latency.count() != 0)) {
            return false;
        }
        write_all(wire, data, size);
        return !stop_asked(wire) && !wire.hung_up;
    }
    // Byte k is on the host's side at start + (k + 1) byte times: sleep to
    // the end of about a millisecond's worth, then send all that is due,
    // never ahead of time. Only the last byte's moment needs to be exact.
    const std::size_t batch = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::chrono::nanoseconds(1'000'000) / wire.byte_time));
    std::size_t sent = 0;
    while (sent < size) {
        const std::size_t next = std::min(size, sent + batch);
        if (!wait_until(wire, start + wire.byte_time * static_cast<long long>(next), next == size)) {
            return false;
        }
        const std::size_t due =
            std::min(size, static_cast<std::size_t>((WireClock::now() - start) / wire.byte_time));
        write_all(wire, data + sent, due - sent);
        sent = due;
    }
    wire.tx_free = start + wire.byte_time * static_cast<long long>(size);
    return !stop_asked(wire) && !wire.hung_up;
}

std::size_t wire_busy(Wire& wire, std::uint32_t work_ms, StrayByte* stray)
{
    if (wire.closed) {
        return 0;
    }
    const auto end =
        std::max({WireClock::now(), wire.frame_done, wire.tx_free}) + std::chrono::milliseconds(work_ms);
    if (stray != nullptr && !stray->sent && stray->after_ms && stray_due(wire, *stray) < end) {
        if (!wait_until(wire, stray_due(wire, *stray), false) || !send_stray(wire, *stray)) {
            return 0;
        }
    }
    if (!wait_until(wire, end, false)) {
        return 0;
    }
    while (fill(wire, 0) == Fill::data) {
    }
    std::size_t lost = 0;
    while (!wire.received.empty() && wire.received.front().done <= end) {
        wire.received.pop_front();
        ++lost;
    }
    return lost;
}

void wire_close(Wire& wire, std::uint32_t linger_ms)
{
    wait_until(wire, std::max(WireClock::now(), wire.tx_free) + std::chrono::milliseconds(linger_ms), false);
    close(wire.master);
    wire.master = -1;
    wire.closed = true;
    wire.received.clear();
}

void wire_end_session(Wire& wire)
{
    wire.received.clear();
    wire.hung_up = false;
    if (wire.board != nullptr) {
        if (wire.master >= 0) {
            board_hang_up(*wire.board, wire);
        }
        return;
    }
    // Replies nobody read would otherwise greet the next host.
    tcflush(wire.master, TCIOFLUSH);
}
