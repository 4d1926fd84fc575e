#pragma once

// Every byte sent to the boot loader, and every wait for its answer: the
// bottom of protocol/, the boot loader's USART protocol. protocol/ builds on
// the port alone, is given what it needs as arguments (the line speed here)
// and prints nothing: the steps in ops/ print their lines and notes.
//
// Wire time: a wait covers, on top of its timeouts (normal, long, or a slice
// of the mass-erase wait), the time that the bytes sent since the last
// receive and the bytes it expects take on the line at the speed in force,
// 11 bits a byte (8E1). Adapters report a send done once the bytes are in
// their queue, long before the last one is on the wire at a low speed: a
// 258-byte block takes 25 ms at 115200 bit/s and 2.4 s at 1200. A send's
// write timeout covers its own bytes the same way. The POSIX backend, for
// its part, waits after each send for the driver's queue to drain
// (wait_until_sent in port/port_posix.cpp). The two together cover the
// adapter's own buffer, and the tests pin the figures.
//
// Stray bytes: only ACK and NACK answer a step. Any other byte is noise on
// the line (a glitch, a break): the wait goes on for the answer within the
// same deadline, and the step notes it afterwards in one line
// (take_stray_bytes).

//
// Echo: an adapter on a half-duplex or one-wire link (an RS-485
// transceiver, a single-wire adapter) hears every byte it sends. A 0x7F
// that comes back before the answer to the synchronisation is that echo (no
// boot loader sends 0x7F there), and from then on in the run every send reads
// its bytes back and compares them before the device's answer is awaited.
// The wait for the answer starts once the echo is in, so it is as long as
// on a plain link. An echo that differs from what was sent, or does not
// come, is a collision: every later wait of the run ends at once without an
// answer, so the step fails with its own result.

#include <cstddef>
#include <cstdint>

#include "port/port.h"

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;

constexpr PortTimeouts kNormalTimeouts = {1, 200, 1, 200};
constexpr PortTimeouts kLongTimeouts = {1, 2000, 1, 250};   // around erase and protection
// An option-byte change is acknowledged only once the boot loader has erased
// and programmed the option bytes, which on the F4 and F7 means erasing a
// flash sector. No document gives the time; the long timeouts' 2 s cover the
// estimates (800 ms on the F4 and F7, 1 s on the H7) with a margin.
constexpr PortTimeouts kOptionProgrammingTimeouts = kLongTimeouts;

// A fresh port at baud bit/s: nothing sent yet, the normal timeouts to
// build on, and none known to be set on the port.
void exchange_start(std::uint32_t baud);

// The timeouts the following sends and waits build on, set on the port at
// once; each send and receive then adds its wire time.
void use_timeouts(PortHandle port, const PortTimeouts& base);

// The wire time of size bytes at the speed in force, in whole milliseconds, rounded up.
std::uint32_t wire_ms(std::size_t size);

// Like port_send and port_receive, with the timeouts above.
std::size_t send_bytes(PortHandle port, const std::uint8_t* data, std::size_t size);
std::size_t receive_bytes(PortHandle port, std::uint8_t* data, std::size_t size);

// The answer to one step: ACK, NACK, or nothing but noise until the deadline.
enum class Reply { ack, nack, silent };
Reply read_reply(PortHandle port);
// The answer to the synchronisation byte, where a 0x7F before it is the
// adapter's echo: the echo is checked from then on.
Reply read_synchronisation_reply(PortHandle port);

// True once, the first time it is asked after the echo was found in this run.
bool take_echo_found();

// The first collision of the run, once: what was sent and what came back
// in its place (nothing, when came_back is false).
struct EchoCollision {
    bool happened;
    std::uint8_t sent;
    bool came_back;
    std::uint8_t came;
};
EchoCollision take_echo_collision();

// The stray bytes that came since the last call: how many, and the first.
struct StrayBytes {
    std::uint32_t count;
    std::uint8_t first;
};
StrayBytes take_stray_bytes();

// What READ MEMORY and WRITE MEMORY showed of readout protection since
// exchange_start, which refuses both at the command code: a command
// acknowledged (taken) or refused with NACK.
struct MemoryAccess {
    bool taken = false;
    bool refused = false;
};
void note_memory_access(bool taken);
MemoryAccess memory_access();
