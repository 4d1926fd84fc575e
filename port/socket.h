#pragma once

// A TCP connection for the network port (port_rfc2217.cpp): one file per
// operating system (socket_posix.cpp, socket_win.cpp). Internal to the port
// layer. Every call returns by its deadline; nothing here prints.

#include <cstddef>
#include <cstdint>

using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

// name_service_silent: the name service did not answer by the deadline.
enum class ConnectFailure { none, host_unknown, name_service_silent, refused, no_answer, other };

// Milliseconds of a clock that never goes back.
std::uint64_t socket_clock_ms();

// A connection to host (a name or an address) on port (a decimal number),
// with Nagle's delay off so that each small command leaves at once; or
// kNoSocket with the reason. An address is taken as it stands; a name is
// looked up within the same deadline. Gives up at deadline_ms.
SocketHandle socket_connect(const char* host, const char* port, std::uint64_t deadline_ms,
                            ConnectFailure& failure);

// Sends all of data unless the peer is gone or deadline_ms passes; returns the count sent.
std::size_t socket_send(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                        std::uint64_t deadline_ms);

// What socket_receive found.
enum class SocketRead { data, timeout, closed };

// Waits until some bytes are there, at most until deadline_ms (a deadline
// already passed only takes what has arrived), and reads up to size of them.
SocketRead socket_receive(SocketHandle socket, std::uint8_t* data, std::size_t size,
                          std::uint64_t deadline_ms, std::size_t& received);

void socket_close(SocketHandle socket);
