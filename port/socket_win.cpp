// TCP for the network port on Windows: Winsock, without blocking, waited on
// with select against the tick count.

#include "port/socket.h"

#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace {

SOCKET socket_of(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

timeval time_until(std::uint64_t deadline_ms)
{
    const std::uint64_t now = socket_clock_ms();
    const std::uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
    const std::uint64_t capped = left > 86400000 ? 86400000 : left;
    return {static_cast<long>(capped / 1000), static_cast<long>(capped % 1000 * 1000)};
}

// Waits until the socket can be written (or the connection failed), or read.
bool wait_for(SOCKET socket, bool for_writing, std::uint64_t deadline_ms)
{
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval wait = time_until(deadline_ms);
    const int count =
        for_writing ? select(0, nullptr, &ready, &failed, &wait) : select(0, &ready, nullptr, &failed, &wait);
    return count > 0;
}

ConnectFailure failure_of_connect(int error)
{
    switch (error) {
    case WSAECONNREFUSED:
        return ConnectFailure::refused;
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
        return ConnectFailure::no_answer;
    default:
        return ConnectFailure::other;
    }
}

// One attempt at one address; the socket, or INVALID_SOCKET with error set.
SOCKET connect_to(const addrinfo& address, std::uint64_t deadline_ms, int& error)
{
    const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A server that sends with Nagle's algorithm on (ser2net's default) holds
    // the device's next bytes back until this side acknowledges the last
    // ones; a delayed acknowledgement would then cost some 200 ms a block.
    // Windows 10 and later acknowledge every segment when asked (mstcpip.h's
    // SIO_TCP_SET_ACK_FREQUENCY); elsewhere the request fails and changes nothing.
    constexpr DWORD kSetAckFrequency = 0x98000017;
    DWORD every_segment = 1;
    DWORD returned = 0;
    WSAIoctl(socket, kSetAckFrequency, &every_segment, sizeof every_segment, nullptr, 0, &returned, nullptr,
             nullptr);
    u_long non_blocking = 1;
    ioctlsocket(socket, FIONBIO, &non_blocking);
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            error = WSAETIMEDOUT;
            if (wait_for(socket, true, deadline_ms)) {
                int length = sizeof error;
                if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
                    error = WSAGetLastError();
            }
        }
        if (error != 0) {
            closesocket(socket);
            return INVALID_SOCKET;
        }
    }
    return socket;
}

}   // namespace

std::uint64_t socket_clock_ms()
{
    return GetTickCount64();
}

SocketHandle socket_connect(const char* host, const char* port, std::uint64_t deadline_ms,
                            ConnectFailure& failure)
{
    static bool started = false;
    if (!started) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            failure = ConnectFailure::other;
            return kNoSocket;
        }
        started = true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host, port, &hints, &addresses) != 0 || addresses == nullptr) {
        failure = ConnectFailure::host_unknown;
        return kNoSocket;
    }
    // Each address the name has, in the resolver's order, until one answers.
    int error = 0;
    SOCKET socket = INVALID_SOCKET;
    for (const addrinfo* address = addresses; address != nullptr && socket == INVALID_SOCKET;
         address = address->ai_next)
        socket = connect_to(*address, deadline_ms, error);
    freeaddrinfo(addresses);
    if (socket == INVALID_SOCKET) {
        failure = failure_of_connect(error);
        return kNoSocket;
    }
    failure = ConnectFailure::none;
    return static_cast<SocketHandle>(socket);
}

std::size_t socket_send(SocketHandle handle, const std::uint8_t* data, std::size_t size,
                        std::uint64_t deadline_ms)
{
    const SOCKET socket = socket_of(handle);
    std::size_t sent = 0;
    while (sent < size) {
        const std::size_t left = size - sent;
        const int chunk = left > 65536 ? 65536 : static_cast<int>(left);
        const int put = send(socket, reinterpret_cast<const char*>(data + sent), chunk, 0);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (put == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !wait_for(socket, true, deadline_ms))
            break;
    }
    return sent;
}

SocketRead socket_receive(SocketHandle handle, std::uint8_t* data, std::size_t size,
                          std::uint64_t deadline_ms, std::size_t& received)
{
    received = 0;
    const SOCKET socket = socket_of(handle);
    const int chunk = size > 65536 ? 65536 : static_cast<int>(size);
    for (;;) {
        const int got = recv(socket, reinterpret_cast<char*>(data), chunk, 0);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            return SocketRead::data;
        }
        if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            return SocketRead::closed;
        if (!wait_for(socket, false, deadline_ms))
            return SocketRead::timeout;
    }
}

void socket_close(SocketHandle handle)
{
    closesocket(socket_of(handle));
}
