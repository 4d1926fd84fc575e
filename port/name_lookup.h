#pragma once

// A host name looked up within a deadline, for socket_posix.cpp: a name
// service that never answers would otherwise hold the run for as long as the
// resolver's own retries take (10 s and more), and getaddrinfo has no
// timeout of its own. One file per system: name_lookup_linux.cpp (glibc's
// asynchronous getaddrinfo_a) and name_lookup_macos.cpp (getaddrinfo on a
// thread of its own). Internal to the port layer.

#include <cstdint>

struct addrinfo;

enum class NameLookup { found, unknown, no_answer };

// The addresses of host for a TCP connection to port (a decimal number),
// to be given back with freeaddrinfo; or why there are none. A lookup still
// running at deadline_ms is given up on as no_answer.
NameLookup name_lookup(const char* host, const char* port, std::uint64_t deadline_ms, addrinfo*& addresses);
