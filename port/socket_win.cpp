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

// One attempt at one address (an addrinfo or an ADDRINFOEXW); the socket,
// or INVALID_SOCKET with error set.
template <typename Address>
SOCKET connect_to(const Address& address, std::uint64_t deadline_ms, int& error)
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

// Each address the name has, in the resolver's order, until one answers.
template <typename Address>
SOCKET connect_to_any(const Address* addresses, std::uint64_t deadline_ms, int& error)
{
    SOCKET socket = INVALID_SOCKET;
    // The cast: mingw-w64 declares ADDRINFOEXW's ai_next with a misspelt
    // struct name (addrinfoexW), which the record it points to is.
    for (const Address* address = addresses; address != nullptr && socket == INVALID_SOCKET;
         address = reinterpret_cast<const Address*>(address->ai_next))
        socket = connect_to(*address, deadline_ms, error);
    return socket;
}

// Windows 8 and later look a name up asynchronously and can give up on it.
// Not every SDK's headers declare the two calls that finish and cancel such
// a lookup, so they are taken from ws2_32.dll itself; where it has none, the
// lookup blocks for as long as the name service takes.
using LookupResult = int(WSAAPI*)(LPOVERLAPPED overlapped);
using CancelLookup = int(WSAAPI*)(LPHANDLE handle);

template <typename Function>
Function winsock_function(const char* name)
{
    const HMODULE winsock = GetModuleHandleA("ws2_32.dll");
    const FARPROC found = winsock != nullptr ? GetProcAddress(winsock, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// A lookup given up on may still be running, and Winsock keeps using its
// record until it ends: each lookup has a record of its own, never reused
// while it runs.
struct Lookup {
    OVERLAPPED overlapped;
    HANDLE done;
    HANDLE cancel;
    ADDRINFOEXW* result;
    bool running;
};

constexpr int kLookups = 4;
Lookup lookups[kLookups];

Lookup* free_lookup()
{
    for (Lookup& lookup : lookups) {
        if (lookup.running && WaitForSingleObject(lookup.done, 0) != WAIT_OBJECT_0)
            continue;
        if (lookup.result != nullptr)
            FreeAddrInfoExW(lookup.result);   // arrived after the run gave up on it
        lookup.result = nullptr;
        lookup.running = false;
        if (lookup.done == nullptr)
            lookup.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (lookup.done == nullptr)
            return nullptr;
        ResetEvent(lookup.done);
        return &lookup;
    }
    return nullptr;
}

ConnectFailure failure_of_lookup(int error)
{
    // The name servers did not answer, or only with a temporary failure.
    if (error == WSATRY_AGAIN || error == WSAETIMEDOUT || error == WSA_E_CANCELLED)
        return ConnectFailure::name_service_silent;
    return ConnectFailure::host_unknown;
}

// The addresses of a host name, looked up by deadline_ms; none with failure set.
ADDRINFOEXW* look_up(const char* host, const char* port, std::uint64_t deadline_ms, ConnectFailure& failure)
{
    static const LookupResult result_of = winsock_function<LookupResult>("GetAddrInfoExOverlappedResult");
    static const CancelLookup cancel = winsock_function<CancelLookup>("GetAddrInfoExCancel");
    wchar_t wide_host[256];
    wchar_t wide_port[8];
    failure = ConnectFailure::host_unknown;
    if (MultiByteToWideChar(CP_ACP, 0, host, -1, wide_host, 256) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, port, -1, wide_port, 8) == 0)
        return nullptr;
    ADDRINFOEXW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    Lookup* lookup = result_of != nullptr && cancel != nullptr ? free_lookup() : nullptr;
    if (lookup == nullptr) {
        ADDRINFOEXW* addresses = nullptr;
        const int error = GetAddrInfoExW(wide_host, wide_port, NS_ALL, nullptr, &hints, &addresses, nullptr,
                                         nullptr, nullptr, nullptr);
        if (error == NO_ERROR)
            return addresses;
        failure = failure_of_lookup(error);
        return nullptr;
    }
    lookup->overlapped = OVERLAPPED{};
    lookup->overlapped.hEvent = lookup->done;
    lookup->cancel = nullptr;
    timeval timeout = time_until(deadline_ms);
    int error = GetAddrInfoExW(wide_host, wide_port, NS_ALL, nullptr, &hints, &lookup->result, &timeout,
                               &lookup->overlapped, nullptr, &lookup->cancel);
    if (error == WSA_IO_PENDING) {
        lookup->running = true;
        const std::uint64_t now = socket_clock_ms();
        const std::uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
        if (WaitForSingleObject(lookup->done, static_cast<DWORD>(left > 86400000 ? 86400000 : left)) !=
            WAIT_OBJECT_0) {
            cancel(&lookup->cancel);
            failure = ConnectFailure::name_service_silent;
            return nullptr;
        }
        lookup->running = false;
        error = result_of(&lookup->overlapped);
    }
    ADDRINFOEXW* addresses = lookup->result;
    lookup->result = nullptr;
    if (error == NO_ERROR && addresses != nullptr)
        return addresses;
    if (addresses != nullptr)
        FreeAddrInfoExW(addresses);
    failure = failure_of_lookup(error);
    return nullptr;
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
    // An address needs no name service: getaddrinfo takes it at once.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    int error = 0;
    SOCKET socket = INVALID_SOCKET;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host, port, &hints, &addresses) == 0) {
        socket = connect_to_any(addresses, deadline_ms, error);
        freeaddrinfo(addresses);
    } else {
        ADDRINFOEXW* named = look_up(host, port, deadline_ms, failure);
        if (named == nullptr)
            return kNoSocket;
        socket = connect_to_any(named, deadline_ms, error);
        FreeAddrInfoExW(named);
    }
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
