// TCP for the network port on Linux and macOS: BSD sockets, without
// blocking, waited on with poll against the monotonic clock.

#include "port/socket.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "port/name_lookup.h"

namespace {

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;   // a peer that is gone is a short count, not SIGPIPE
#else
constexpr int kSendFlags = 0;   // macOS: SO_NOSIGPIPE on the socket instead
#endif

int fd_of(SocketHandle socket)
{
    return socket >= 0 && socket <= INT_MAX ? static_cast<int>(socket) : -1;
}

int ms_until(std::uint64_t deadline_ms)
{
    const std::uint64_t now = socket_clock_ms();
    if (deadline_ms <= now)
        return 0;
    const std::uint64_t left = deadline_ms - now;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Polls for events until the deadline; false on timeout or error.
bool wait_for(int fd, short events, std::uint64_t deadline_ms, short& revents)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, ms_until(deadline_ms));
        if (ready < 0 && errno == EINTR)
            continue;
        revents = entry.revents;
        return ready > 0;
    }
}

// A server that sends with Nagle's algorithm on (ser2net's default) holds
// the device's next bytes back until this side acknowledges the last ones;
// a delayed acknowledgement would then cost some 40 ms a block. Linux
// forgets the request after a while, so it is made before every read.
void acknowledge_at_once([[maybe_unused]] int fd)
{
#if defined(TCP_QUICKACK)
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

ConnectFailure failure_of_connect(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return ConnectFailure::refused;
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return ConnectFailure::no_answer;
    default:
        return ConnectFailure::other;
    }
}

// One attempt at one address; the socket, or -1 with error set.
int connect_to(const addrinfo& address, std::uint64_t deadline_ms, int& error)
{
    const int fd = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        short revents = 0;
        if (errno != EINPROGRESS) {
            error = errno;
        } else if (!wait_for(fd, POLLOUT, deadline_ms, revents)) {
            error = ETIMEDOUT;
        } else {
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
        if (error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

}   // namespace

std::uint64_t socket_clock_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

SocketHandle socket_connect(const char* host, const char* port, std::uint64_t deadline_ms,
                            ConnectFailure& failure)
{
    // An address needs no name service: getaddrinfo takes it at once.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host, port, &hints, &addresses) != 0) {
        addresses = nullptr;
        const NameLookup lookup = name_lookup(host, port, deadline_ms, addresses);
        if (lookup != NameLookup::found || addresses == nullptr) {
            failure = lookup == NameLookup::no_answer ? ConnectFailure::name_service_silent
                                                      : ConnectFailure::host_unknown;
            return kNoSocket;
        }
    }
    // Each address the name has, in the resolver's order, until one answers.
    int error = 0;
    int fd = -1;
    for (const addrinfo* address = addresses; address != nullptr && fd < 0; address = address->ai_next)
        fd = connect_to(*address, deadline_ms, error);
    freeaddrinfo(addresses);
    failure = fd >= 0 ? ConnectFailure::none : failure_of_connect(error);
    return fd >= 0 ? fd : kNoSocket;
}

std::size_t socket_send(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                        std::uint64_t deadline_ms)
{
    const int fd = fd_of(socket);
    std::size_t sent = 0;
    while (fd >= 0 && sent < size) {
        const ssize_t put = send(fd, data + sent, size - sent, kSendFlags);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        short revents = 0;
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
            !wait_for(fd, POLLOUT, deadline_ms, revents) || (revents & (POLLERR | POLLHUP)) != 0)
            break;
    }
    return sent;
}

SocketRead socket_receive(SocketHandle socket, std::uint8_t* data, std::size_t size,
                          std::uint64_t deadline_ms, std::size_t& received)
{
    received = 0;
    const int fd = fd_of(socket);
    if (fd < 0)
        return SocketRead::closed;
    for (;;) {
        acknowledge_at_once(fd);
        const ssize_t got = recv(fd, data, size, 0);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            return SocketRead::data;
        }
        if (got == 0)
            return SocketRead::closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return SocketRead::closed;   // reset by the peer
        short revents = 0;
        if (!wait_for(fd, POLLIN, deadline_ms, revents))
            return SocketRead::timeout;
    }
}

void socket_close(SocketHandle socket)
{
    if (fd_of(socket) >= 0)
        close(fd_of(socket));
}
