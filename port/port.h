#pragma once

// The serial port, port/'s interface: a serial device on this machine, one
// backend per operating system (port_posix.cpp, port_win.cpp), or a port that
// another host serves over the network, "rfc2217://<host>:<port>"
// (port_rfc2217.cpp); port_open chooses by the name. protocol/ and ops/ are
// built against this header alone; a recording fake for unit tests stands in
// for the backends, chosen at link time.
//
// Blocking: every call returns once it is done or its timeout has passed;
// there are no callbacks. The one thread of the caller does it all, but for
// a network port's host-name lookup, which the system's resolver may run on
// a thread of its own so that the open can give up on it at its deadline
// (port/name_lookup.h). Nothing closes the port explicitly:
// the end of the process gives it back, and so does a stop signal (see
// port_open).
//
// Who prints: nobody here but the stop signal's "Interrupted." and the line
// on a stale lock file that this user may not remove (port_open); ops/
// reports every failure, from the results below and, for port_open, the
// PortFailure it gives.
//
// Results: the calls that return bool give false when the system refused.
// port_send and port_receive return the count of bytes sent or received,
// which is short of size when the timeout passed or the adapter went away;
// a short count is no error of its own, and the caller compares it with the
// count it asked for.

#include <cstddef>
#include <cstdint>

using PortHandle = std::intptr_t;
constexpr PortHandle kInvalidPort = -1;

// Total timeouts in milliseconds: an operation on n bytes ends after at most
// multiplier * n + constant.
struct PortTimeouts {
    std::uint32_t read_multiplier;
    std::uint32_t read_constant;
    std::uint32_t write_multiplier;
    std::uint32_t write_constant;
};

// The two modem-control outputs, asserted (true) or not. On most adapters an
// asserted line drives its pin to 0 V.
struct ControlLines {
    bool dtr;
    bool rts;
};

// True where "-p" also takes a device path ("/dev/ttyUSB0").
bool port_takes_device_paths();

// The name the port is opened by: from the port number, or the device path
// when one is given (where the backend takes paths), or the network port's
// "rfc2217://<host>:<port>" (everywhere).
void port_device_name(std::uint32_t port, const char* device_path, char* out, std::size_t size);

// Why a port could not be opened, in the terms a user acts on.
// own_terminal: the terminal the program runs in (/dev/tty, its
// controlling terminal or that of its standard streams), never a device.
// From host_unknown on they are the network port's: a host name that does
// not resolve, a name service that did not answer within the connect
// deadline, a connection refused, a host that does not answer, a server that
// did not answer COM-PORT-OPTION within the negotiation's deadline (slow, or
// not speaking telnet at all), one that refuses RFC 2217, one that does not
// agree to telnet's BINARY mode
// both ways, and one that closes the connection at once.
enum class PortFailure {
    none,
    no_such_device,
    permission_denied,
    in_use,
    not_a_serial_port,
    own_terminal,
    host_unknown,
    name_service_silent,
    refused,
    no_answer,
    negotiation_unanswered,
    not_rfc2217,
    not_binary,
    closed_by_server,
    other
};

// True where port 1 is the port a run without -p means (COM1 on Windows).
// Elsewhere the first built-in serial port is seldom the adapter, and a run
// must name its port.
bool port_has_default();

// The serial devices present that -p could name, sorted; the first
// kMaxListedPorts of them.
constexpr std::size_t kMaxListedPorts = 16;
constexpr std::size_t kListedNameSize = 128;
struct PortList {
    std::size_t count;
    char names[kMaxListedPorts][kListedNameSize];
};
void port_list_devices(PortList& list);

// The group whose members may open serial devices, for the hint after a
// refused open; empty where there is none to name.
const char* port_access_group();

// An exclusive handle, or kInvalidPort with the reason in failure. A port
// another program has open, or holds by a lock or an exclusive flag, is
// refused as in use. Where the system has stop signals, SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGALRM, SIGUSR1 and SIGUSR2 from the first call on give
// the port back, print "Interrupted." and end the run by the signal.
PortHandle port_open(const char* name, PortFailure& failure);

// Why the line could not be set up, for the lines that say so. A local
// driver refuses only the rate; a server over the network may refuse any of
// the settings, leave one unanswered, or close the connection, and may say
// why first, in a line of text of its own ("Port already in use").
enum class LineSetting { rate, data_bits, parity, stop_bits, flow_control };
enum class LineFault { none, refused, unanswered, closed };
struct LineFailure {
    LineFault fault = LineFault::none;
    LineSetting setting = LineSetting::rate;   // the first one refused or unanswered
    std::uint32_t waited_ms = 0;               // how long the answers were awaited
    char said[64] = {};                        // the server's line of text, or ""
};

// 8 data bits, even parity, one stop bit, no flow control, raw bytes. False
// when the driver refuses the rate or puts another one in its place, or the
// server refuses or does not answer a setting, with why in failure when given.
bool port_set_line(PortHandle port, std::uint32_t baud, LineFailure* failure = nullptr);
bool port_set_timeouts(PortHandle port, const PortTimeouts& timeouts);
// Both control lines, so that the device never sees a state between the old
// and the new one where the system allows: one TIOCMSET on POSIX. Where each
// line takes a call of its own (Windows, RFC 2217's SET-CONTROL), RTS goes
// first and DTR is set after it, also when it keeps its level: the usbser.sys
// driver of CDC ACM adapters passes an RTS change on only with the next DTR
// change.
bool port_set_lines(PortHandle port, ControlLines lines);
// Before synchronisation: what the device sent so far is gone, from the
// adapter's buffers too (over the network, a purge at the server and its
// answer awaited).
bool port_discard_input(PortHandle port);
// Before a command: what has arrived on this side so far is gone. On a local
// port the same as port_discard_input; over the network no round trip to the
// server, which a purge before every command would cost.
bool port_discard_received(PortHandle port);

// One write of the whole buffer; returns the count sent.
std::size_t port_send(PortHandle port, const std::uint8_t* data, std::size_t size);

// Returns when size bytes arrived or the read timeout has passed; returns the count received.
std::size_t port_receive(PortHandle port, std::uint8_t* data, std::size_t size);

void port_pause(std::uint32_t milliseconds);

// Milliseconds on a clock that only moves forward, for a wait that goes on
// after a byte that was not its answer.
std::uint64_t port_clock_ms();
