#pragma once

// Every byte the link sends, and every wait for the boot loader's answer.
//
// Wire time: a wait covers, on top of its timeouts (normal, long, or a slice
// of the mass-erase wait), the time that the bytes sent since the last
// receive and the bytes it expects take on the line at the speed in force,
// 11 bits a byte (8E1). Adapters report a send done once the bytes are in
// their queue, long before the last one is on the wire at a low speed: a
// 258-byte block takes 25 ms at 115200 bit/s and 2.4 s at 1200. A send's
// write timeout covers its own bytes the same way.
//
// Stray bytes: only ACK and NACK answer a step. Any other byte is noise on
// the line (a glitch, a break): the wait goes on for the answer within the
// same deadline, and the step notes it afterwards in one line.

#include <cstddef>
#include <cstdint>

#include "link/port.h"

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;

// A fresh port: nothing sent yet, the normal timeouts to build on, and none
// known to be set on the port.
void exchange_start();

// The timeouts the following sends and waits build on, set on the port at
// once; each send and receive then adds its wire time.
void use_timeouts(PortHandle port, const PortTimeouts& base);

// The wire time of size bytes at settings.baud, in whole milliseconds, rounded up.
std::uint32_t wire_ms(std::size_t size);

// Like port_send and port_receive, with the timeouts above.
std::size_t send_bytes(PortHandle port, const std::uint8_t* data, std::size_t size);
std::size_t receive_bytes(PortHandle port, std::uint8_t* data, std::size_t size);

// The answer to one step: ACK, NACK, or nothing but noise until the deadline.
enum class Reply { ack, nack, silent };
Reply read_reply(PortHandle port);

// The line that ends a step when stray bytes came during it: how many, and
// the first. Nothing when none came.
void note_stray_bytes();
