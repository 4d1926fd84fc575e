#pragma once

// The serial port service: one backend per operating system (port_posix.cpp,
// port_win.cpp), and a recording fake for unit tests, chosen at link time.
// Every call blocks until it is done; nothing closes the port explicitly.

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

enum class PortLine { dtr, rts };

// True where "-p" also takes a device path ("/dev/ttyUSB0").
bool port_takes_device_paths();

// The name the port is opened by: from the port number, or the device path
// when one is given (where the backend takes paths).
void port_device_name(std::uint32_t port, const char* device_path, char* out, std::size_t size);

// An exclusive handle, or kInvalidPort.
PortHandle port_open(const char* name);

// 8 data bits, even parity, one stop bit, no flow control, raw bytes.
bool port_set_line(PortHandle port, std::uint32_t baud);
bool port_set_timeouts(PortHandle port, const PortTimeouts& timeouts);
bool port_set_control(PortHandle port, PortLine line, bool set);
bool port_discard_input(PortHandle port);

// One write of the whole buffer; returns the count sent.
std::size_t port_send(PortHandle port, const std::uint8_t* data, std::size_t size);

// Returns when size bytes arrived or the read timeout has passed; returns the count received.
std::size_t port_receive(PortHandle port, std::uint8_t* data, std::size_t size);

void port_pause(std::uint32_t milliseconds);
