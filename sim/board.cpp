#include "sim/board.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;
constexpr std::uint8_t kServerOffset = 100;   // the server answers command N as N + 100
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;

// Writes all of it, waiting while the host does not read.
void write_raw(int socket, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = send(socket, data, size, MSG_NOSIGNAL);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        pollfd writable = {socket, POLLOUT, 0};
        if (poll(&writable, 1, 1000) <= 0) {
            return;
        }
    }
}

// The pins as the lines and the wiring make them; an edge of NRST resets
// the device, into its boot loader or its program as BOOT0 says.
struct Pins {
    bool nrst_low;
    bool boot0_high;
};

// With wiring N (the -c value that fits), bit 4 makes RTS the reset line and
// DTR the boot line; bit 1 makes an asserted reset line hold NRST low, bit 2
// an asserted boot line pull BOOT0 high.
Pins pins_of(const Board& board)
{
    const std::uint32_t wiring = board.options->wiring;
    const bool swapped = (wiring & 4) != 0;
    const bool reset_line = swapped ? board.rts : board.dtr;
    const bool boot_line = swapped ? board.dtr : board.rts;
    return {reset_line == ((wiring & 1) != 0), boot_line == ((wiring & 2) != 0)};
}

void apply_lines(Board& board, WireClock::time_point when)
{
    const auto [nrst_low, boot0_high] = pins_of(board);
    if (nrst_low == board.nrst_low) {
        return;
    }
    board.nrst_low = nrst_low;
    if (nrst_low) {
        log_event(*board.log, "nrst-low");
        *board.boot = BootState{};
        board.boot->running = true;   // held in reset: deaf
        return;
    }
    if (boot0_high) {
        log_event(*board.log, "boot-loader-starts");
        *board.boot = boot_after_reset(*board.options, when);
        return;
    }
    log_event(*board.log, "program-starts");
    *board.boot = BootState{};
    board.boot->running = true;
}

void set_lines(Board& board, bool dtr, bool rts, WireClock::time_point when)
{
    if (board.options->no_control_lines) {
        return;
    }
    board.dtr = dtr;
    board.rts = rts;
    apply_lines(board, when);
}

// IAC SB COM-PORT-OPTION command+100 value IAC SE, as ser2net answers with
// what is in force: here always what was asked.
void answer(int socket, const std::uint8_t* sub, std::size_t size)
{
    std::uint8_t frame[4 + 2 * sizeof Board::sub + 2] = {kIac, kSb, kComPort,
                                                         static_cast<std::uint8_t>(sub[1] + kServerOffset)};
    std::size_t length = 4;
    for (std::size_t i = 2; i < size; ++i) {
        frame[length++] = sub[i];
        if (sub[i] == kIac) {
            frame[length++] = kIac;
        }
    }
    frame[length++] = kIac;
    frame[length++] = kSe;
    write_raw(socket, frame, length);
}

void take_subnegotiation(Board& board, Wire& wire, WireClock::time_point when)
{
    if (board.sub_size < 2 || board.sub[0] != kComPort || board.sub[1] >= kServerOffset) {
        return;
    }
    if (board.sub[1] == kSetControl && board.sub_size == 3) {
        switch (board.sub[2]) {
        case kDtrOn:
        case kDtrOff:
            set_lines(board, board.sub[2] == kDtrOn, board.rts, when);
            break;
        case kRtsOn:
        case kRtsOff:
            set_lines(board, board.dtr, board.sub[2] == kRtsOn, when);
            break;
        default:
            break;
        }
    }
    answer(wire.master, board.sub, board.sub_size);
}

}   // namespace

bool board_open(Board& board, const SimOptions& options, BootState& boot, EventLog& log, std::string& url,
                std::string& error)
{
    board.options = &options;
    board.boot = &boot;
    board.log = &log;
    board.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options.rfc2217_port));
    socklen_t length = sizeof address;
    if (board.listener < 0 || setsockopt(board.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(board.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(board.listener, 4) != 0 ||
        getsockname(board.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("could not listen on 127.0.0.1: ") + std::strerror(errno);
        return false;
    }
    url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Powered long ago, with nobody holding the adapter: its lines cleared.
    if (!options.no_control_lines) {
        const Pins pins = pins_of(board);
        board.nrst_low = pins.nrst_low;
        boot.running = pins.nrst_low || !pins.boot0_high;
    }
    return true;
}

bool board_accept(Board& board, Wire& wire)
{
    for (;;) {
        pollfd fds[2] = {{board.listener, POLLIN, 0}, {wire.stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        if (fds[1].revents != 0) {
            return false;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int client = accept4(board.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            continue;
        }
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        wire.master = client;
        board.state = TelnetState::data;
        board.sub_size = 0;
        static const std::uint8_t kGreeting[] = {kIac, kDo,   kComPort, kIac, kWill, kBinary, kIac, kDo,
                                                 kBinary, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                                                 kSuppressGoAhead};
        write_raw(client, kGreeting, sizeof kGreeting);
        log_event(*board.log, "connect");
        // Opening the adapter asserts both lines.
        set_lines(board, true, true, WireClock::now());
        return true;
    }
}

std::size_t board_take(Board& board, Wire& wire, std::uint8_t* bytes, std::size_t size,
                       WireClock::time_point arrived)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (board.state) {
        case TelnetState::data:
            if (byte == kIac) {
                board.state = TelnetState::command;
            } else {
                bytes[kept++] = byte;
            }
            break;
        case TelnetState::command:
            board.state = TelnetState::data;
            if (byte == kIac) {
                bytes[kept++] = kIac;
            } else if (byte >= kWill) {
                board.verb = byte;
                board.state = TelnetState::option;
            } else if (byte == kSb) {
                board.sub_size = 0;
                board.state = TelnetState::sub;
            }
            break;
        case TelnetState::option:
            // The host's WILL and DO answer the greeting, or ask for what it offers.
            board.state = TelnetState::data;
            break;
        case TelnetState::sub:
            if (byte == kIac) {
                board.state = TelnetState::sub_command;
            } else if (board.sub_size < sizeof board.sub) {
                board.sub[board.sub_size++] = byte;
            }
            break;
        case TelnetState::sub_command:
            if (byte == kIac) {
                if (board.sub_size < sizeof board.sub) {
                    board.sub[board.sub_size++] = kIac;
                }
                board.state = TelnetState::sub;
                break;
            }
            board.state = TelnetState::data;
            take_subnegotiation(board, wire, arrived);
            break;
        }
    }
    return kept;
}

long board_write(int socket, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t doubled[2 * 512];
    const std::size_t taken = size < 512 ? size : 512;
    std::size_t length = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        doubled[length++] = data[i];
        if (data[i] == kIac) {
            doubled[length++] = kIac;
        }
    }
    write_raw(socket, doubled, length);
    return static_cast<long>(taken);
}

void board_hang_up(Board& board, Wire& wire)
{
    close(wire.master);
    wire.master = -1;
    log_event(*board.log, "disconnect");
    // Closing the adapter clears both lines.
    set_lines(board, false, false, WireClock::now());
}
