#include "tests/support/rfc2217_server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kNop = 241;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kComPort = 44;

const char* command_name(std::uint8_t command)
{
    static const char* const kNames[] = {"signature",          "set-baudrate",       "set-datasize",
                                         "set-parity",         "set-stopsize",       "set-control",
                                         "notify-linestate",   "notify-modemstate",  "flowcontrol-suspend",
                                         "flowcontrol-resume", "set-linestate-mask", "set-modemstate-mask",
                                         "purge-data"};
    return command < sizeof kNames / sizeof kNames[0] ? kNames[command] : "unknown";
}

const char* verb_name(std::uint8_t verb)
{
    switch (verb) {
    case kWill:
        return "will";
    case kWont:
        return "wont";
    case kDo:
        return "do";
    default:
        return "dont";
    }
}

// A socket that the client has closed is an error here, not SIGPIPE.
ssize_t put_some(int fd, const std::uint8_t* bytes, std::size_t size)
{
    const ssize_t put = send(fd, bytes, size, MSG_NOSIGNAL);
    return put < 0 && errno == ENOTSOCK ? write(fd, bytes, size) : put;
}

void write_all(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = put_some(fd, bytes, size);
        if (put <= 0) {
            pollfd entry{fd, POLLOUT, 0};
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                return;
            poll(&entry, 1, 100);
            continue;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void write_all(int fd, const std::vector<std::uint8_t>& bytes)
{
    write_all(fd, bytes.data(), bytes.size());
}

// IAC SB COM-PORT-OPTION command value IAC SE, 0xFF in the value doubled.
std::vector<std::uint8_t> subnegotiation(std::uint8_t command, const std::vector<std::uint8_t>& value)
{
    std::vector<std::uint8_t> frame = {kIac, kSb, kComPort, command};
    for (const std::uint8_t byte : value) {
        frame.push_back(byte);
        if (byte == kIac)
            frame.push_back(kIac);
    }
    frame.push_back(kIac);
    frame.push_back(kSe);
    return frame;
}

// IAC NOP pairs, as many as the socket takes, so that the client never
// finds it empty, until the client sends something, which is then read and
// answered. A pair is never left half sent, so that whatever follows in the
// stream stands on its own.
void stream_nops(int client)
{
    static const std::vector<std::uint8_t> kNops = [] {
        std::vector<std::uint8_t> pairs;
        for (int i = 0; i < 32768; ++i)
            pairs.insert(pairs.end(), {kIac, kNop});
        return pairs;
    }();
    for (;;) {
        pollfd request{client, POLLIN, 0};
        if (poll(&request, 1, 0) != 0)
            return;
        const ssize_t put = send(client, kNops.data(), kNops.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put <= 0)
            return;
        if (put % 2 != 0)
            write_all(client, {kNop});
    }
}

// The value a refused setting is answered with.
std::uint8_t other_value(std::uint8_t command)
{
    switch (command) {
    case 2:
        return 7;   // data bits
    case 3:
        return 1;   // no parity
    case 4:
        return 2;   // stop bits
    default:
        return 3;   // hardware flow control
    }
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, text.empty() ? "%02x" : " %02x", byte);
        text += digits;
    }
    return text;
}

}   // namespace

Rfc2217Server::Rfc2217Server(const Rfc2217Behaviour& behaviour)
    : behaviour_(behaviour), start_(std::chrono::steady_clock::now())
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stop_pipe_, O_CLOEXEC) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

Rfc2217Server::~Rfc2217Server()
{
    if (thread_.joinable()) {
        const int client = client_.load();
        if (client >= 0)
            shutdown(client, SHUT_RDWR);
        const char stop = 's';
        if (write(stop_pipe_[1], &stop, 1) != 1) {
            // The thread ends with the test's process at the latest.
        }
        thread_.join();
    }
    for (const int fd : {listener_, stop_pipe_[0], stop_pipe_[1]})
        if (fd >= 0)
            close(fd);
}

std::vector<Rfc2217Record> Rfc2217Server::records() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<Rfc2217Record> Rfc2217Server::records_starting(const std::string& prefix) const
{
    std::vector<Rfc2217Record> found;
    for (const Rfc2217Record& entry : records())
        if (entry.what.compare(0, prefix.size(), prefix) == 0)
            found.push_back(entry);
    return found;
}

void Rfc2217Server::record(const std::string& what)
{
    const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - start_;
    const std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({since.count(), what});
}

void Rfc2217Server::serve()
{
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(entries, 2, -1) < 0 && errno != EINTR)
            return;
        if (entries[1].revents != 0)
            return;
        if ((entries[0].revents & POLLIN) == 0)
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        record("connect");
        client_ = client;
        if (!behaviour_.close_at_once)
            serve_client(client);
        client_ = -1;
        close(client);
        record("disconnect");
    }
}

void Rfc2217Server::serve_client(int client)
{
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (behaviour_.stream_nops) {
        // A queue of commands deeper than any single read, refilled without end.
        // Not deeper: the device's byte waits behind all of it, and a client
        // starved of CPU took seconds to drain 16 MiB.
        const int queue = 256 << 10;
        setsockopt(client, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
    }
    int device = -1;
    if (!behaviour_.device.empty()) {
        device = open(behaviour_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios raw{};
        if (device >= 0 && tcgetattr(device, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(device, TCSANOW, &raw);
        }
    }
    if (behaviour_.negotiation_delay_ms > 0) {
        pollfd stop{stop_pipe_[0], POLLIN, 0};
        if (poll(&stop, 1, behaviour_.negotiation_delay_ms) != 0) {
            if (device >= 0)
                close(device);
            return;
        }
    }
    // What ser2net says first: it asks for COM-PORT-OPTION and offers BINARY and SGA.
    if (behaviour_.agree_com_port)
        write_all(client, {kIac, kDo, kComPort});
    switch (behaviour_.binary) {
    case Rfc2217Binary::agree:
        write_all(client, {kIac, kWill, 0, kIac, kDo, 0});
        break;
    case Rfc2217Binary::wont:
        write_all(client, {kIac, kWont, 0, kIac, kDo, 0});
        break;
    case Rfc2217Binary::dont:
        write_all(client, {kIac, kWill, 0, kIac, kDont, 0});
        break;
    case Rfc2217Binary::say_nothing:
        break;
    }
    write_all(client, {kIac, kWill, 3, kIac, kDo, 3});
    if (!behaviour_.say_and_close.empty()) {
        write_all(client, reinterpret_cast<const std::uint8_t*>(behaviour_.say_and_close.data()),
                  behaviour_.say_and_close.size());
        // Closed with the client's bytes unread, the connection would be
        // reset, and the client's system would drop the text unread.
        shutdown(client, SHUT_WR);
        std::uint8_t unread[256];
        pollfd entry{client, POLLIN, 0};
        while (poll(&entry, 1, 100) > 0 && read(client, unread, sizeof unread) > 0) {
        }
        if (device >= 0)
            close(device);
        return;
    }

    enum class State { data, command, option, sub, sub_command } state = State::data;
    std::uint8_t verb = 0;
    std::vector<std::uint8_t> sub;
    for (;;) {
        const short client_events = static_cast<short>(behaviour_.stream_nops ? POLLIN | POLLOUT : POLLIN);
        pollfd entries[3] = {{client, client_events, 0}, {stop_pipe_[0], POLLIN, 0}, {device, POLLIN, 0}};
        if (poll(entries, device >= 0 ? 3 : 2, -1) < 0 && errno != EINTR)
            break;
        if (entries[1].revents != 0)
            break;
        if ((entries[0].revents & POLLOUT) != 0)
            stream_nops(client);
        if (device >= 0 && (entries[2].revents & POLLIN) != 0) {
            std::uint8_t bytes[512];
            const ssize_t got = read(device, bytes, sizeof bytes);
            for (ssize_t i = 0; i < got; ++i) {
                if (!behaviour_.interleave_commands) {
                    std::vector<std::uint8_t> out;
                    for (ssize_t j = i; j < got; ++j) {
                        out.push_back(bytes[j]);
                        if (bytes[j] == kIac)
                            out.push_back(kIac);
                    }
                    write_all(client, out);
                    break;
                }
                const std::vector<std::uint8_t> notify = subnegotiation(107, {0x30});
                const std::size_t half = notify.size() / 2;
                write_all(client, {kIac, kNop});
                usleep(50);
                if (bytes[i] == kIac) {
                    write_all(client, {kIac});   // the doubling itself split
                    usleep(50);
                }
                write_all(client, {bytes[i]});
                usleep(50);
                write_all(client, notify.data(), half);
                usleep(50);
                write_all(client, notify.data() + half, notify.size() - half);
            }
        }
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        std::uint8_t bytes[4096];
        const ssize_t got = read(client, bytes, sizeof bytes);
        if (got <= 0)
            break;
        std::vector<std::uint8_t> data;
        const auto flush_data = [&] {
            if (data.empty())
                return;
            record("data " + hex(data));
            if (device >= 0)
                write_all(device, data);
            data.clear();
        };
        for (ssize_t i = 0; i < got; ++i) {
            const std::uint8_t byte = bytes[i];
            switch (state) {
            case State::data:
                if (byte == kIac)
                    state = State::command;
                else
                    data.push_back(byte);
                break;
            case State::command:
                state = State::data;
                if (byte == kIac) {
                    data.push_back(kIac);
                } else if (byte >= kWill) {
                    verb = byte;
                    state = State::option;
                } else if (byte == kSb) {
                    sub.clear();
                    state = State::sub;
                }
                break;
            case State::option: {
                state = State::data;
                flush_data();
                std::string negotiation = verb_name(verb);
                negotiation += ' ';
                negotiation += std::to_string(byte);
                record(negotiation);
                if (verb == kWill && byte == kComPort && !behaviour_.agree_com_port)
                    write_all(client, {kIac, kDont, kComPort});
                break;
            }
            case State::sub:
                if (byte == kIac)
                    state = State::sub_command;
                else
                    sub.push_back(byte);
                break;
            case State::sub_command: {
                if (byte == kIac) {
                    sub.push_back(kIac);
                    state = State::sub;
                    break;
                }
                state = State::data;
                flush_data();
                if (sub.size() < 2 || sub[0] != kComPort) {
                    record("sub " + hex(sub));
                    break;
                }
                const std::uint8_t command = sub[1];
                std::vector<std::uint8_t> value(sub.begin() + 2, sub.end());
                if (command == 1 && value.size() == 4) {
                    const std::uint32_t rate = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                                               std::uint32_t{value[2]} << 8 | value[3];
                    record("set-baudrate " + std::to_string(rate));
                    if (behaviour_.rate_answer != 0)
                        value = {static_cast<std::uint8_t>(behaviour_.rate_answer >> 24),
                                 static_cast<std::uint8_t>(behaviour_.rate_answer >> 16),
                                 static_cast<std::uint8_t>(behaviour_.rate_answer >> 8),
                                 static_cast<std::uint8_t>(behaviour_.rate_answer)};
                } else {
                    std::string text = command_name(command);
                    for (const std::uint8_t part : value) {
                        text += ' ';
                        text += std::to_string(part);
                    }
                    record(text);
                }
                const bool control_line =
                    command == 5 && value.size() == 1 &&
                    (value[0] == 8 || value[0] == 9 || value[0] == 11 || value[0] == 12);
                const bool line_setting = command >= 1 && command <= 5 && !control_line;
                if (command == 12 && device >= 0)
                    tcflush(device, TCIFLUSH);
                if (line_setting && command == behaviour_.refuse_setting && value.size() == 1)
                    value[0] = other_value(command);
                if (line_setting && command == behaviour_.leave_unanswered)
                    break;
                if (!control_line || behaviour_.confirm_control)
                    write_all(client, subnegotiation(static_cast<std::uint8_t>(command + 100), value));
                break;
            }
            }
        }
        flush_data();
    }
    if (device >= 0)
        close(device);
}
