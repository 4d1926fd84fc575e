#pragma once

// The test port layer: stands in for the real serial port at link time,
// records every call and answers receives from a script of device replies.
// Pauses and timeouts advance a virtual clock, so no test waits for real.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "port/port.h"

enum class FakeCall {
    open,
    set_line,
    set_timeouts,
    set_lines,
    discard,
    send,
    receive,
    pause
};

struct FakeEvent {
    FakeCall call;
    // baud, pause ms, receive size asked, read constant of timeouts; for a
    // discard 0 (all) or 1 (only what arrived on this side); for the lines
    // DTR in bit 0 and RTS in bit 1
    std::uint32_t value = 0;
    std::vector<std::uint8_t> bytes;   // sent, or received
    PortTimeouts timeouts = {};        // set, or in force during a send or receive
    PortHandle port = 0;               // the handle the call was given; 0 for open and pause
    PortTimeouts replaced = {};        // in force before a set
};

struct FakePort {
    std::vector<FakeEvent> events;
    std::deque<std::uint8_t> replies;   // what the device has sent and the link not read; a discard drops it
    // Sent once the clock reaches late_at_ms, after all of replies: the
    // answer of a device that is busy until then.
    std::deque<std::uint8_t> late_replies;
    std::uint64_t late_at_ms = 0;
    // Called after each send with the bytes sent; may push replies.
    std::function<void(const std::vector<std::uint8_t>&)> on_send;
    bool open_fails = false;
    PortFailure open_failure = PortFailure::no_such_device;   // the reason, when the open fails
    bool line_fails = false;   // the driver refuses the rate, or the server what line_failure says
    LineFailure line_failure = {.fault = LineFault::refused};
    bool has_default = true;                                  // port 1 is the default, as on Windows
    std::vector<std::string> devices;                         // what port_list_devices finds, in its order
    std::string opened_name;
    PortTimeouts timeouts = {0, 0, 0, 0};
    std::uint64_t clock_ms = 0;
    std::uint64_t dtr_changed_at_ms = 0;   // the clock at the last change of DTR
    int lines = -1;                        // DTR in bit 0, RTS in bit 1; -1 before the first set
    // An adapter that echoes every byte sent, before the device's answer;
    // the byte at this index of all echoed (from 0) comes back inverted.
    bool echo = false;
    std::size_t echo_changed_at = SIZE_MAX;
    std::size_t echoed = 0;
    // Once this many more receives have ended, the port is gone, as a pulled
    // adapter: every receive then ends at once with nothing; -1: never.
    int receives_until_gone = -1;
};

extern FakePort fake_port;

// Forgets every call and reply, and the program-wide records the link uses.
void fake_port_reset();

// Every byte sent, in order, as one stream.
std::vector<std::uint8_t> fake_sent_bytes();

// The calls alone, without their values.
std::vector<FakeCall> fake_calls();

// Queues the device's replies.
void fake_reply(std::initializer_list<std::uint8_t> bytes);
