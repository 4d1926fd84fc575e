#pragma once

// The two backends behind port.h: a serial device on this machine
// (port_posix.cpp, port_win.cpp) and a serial port that another host serves
// over the network by RFC 2217 (port_rfc2217.cpp). port.cpp chooses one at
// open by the port's name and hands each later call to the backend whose
// handle it is. Internal to the port layer; the calls mean what their
// namesakes in port.h mean.

#include "port/port.h"

// "rfc2217://<host>:<port>", in any case.
bool port_name_is_network(const char* name);

// From the first open on, whichever backend it goes to, a stop signal gives
// the port back, prints "Interrupted." and ends the run by the signal (see
// port_open); where the system has no such signals, nothing.
void catch_stop_signals();

PortHandle local_port_open(const char* name, PortFailure& failure);
bool local_port_set_line(PortHandle port, std::uint32_t baud);
bool local_port_set_timeouts(PortHandle port, const PortTimeouts& timeouts);
bool local_port_set_lines(PortHandle port, ControlLines lines);
bool local_port_discard_input(PortHandle port);
std::size_t local_port_send(PortHandle port, const std::uint8_t* data, std::size_t size);
std::size_t local_port_receive(PortHandle port, std::uint8_t* data, std::size_t size);

// True for the handle of the open network port.
bool network_port_owns(PortHandle port);
PortHandle network_port_open(const char* name, PortFailure& failure);
bool network_port_set_line(PortHandle port, std::uint32_t baud, LineFailure& failure);
bool network_port_set_timeouts(PortHandle port, const PortTimeouts& timeouts);
bool network_port_set_lines(PortHandle port, ControlLines lines);
bool network_port_discard_input(PortHandle port);
bool network_port_discard_received(PortHandle port);
std::size_t network_port_send(PortHandle port, const std::uint8_t* data, std::size_t size);
std::size_t network_port_receive(PortHandle port, std::uint8_t* data, std::size_t size);
