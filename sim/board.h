#pragma once

// The board behind a USB-serial adapter that another host serves over the
// network, as ser2net does with RFC 2217 (telnet's COM-PORT-OPTION): in
// place of the pseudo-terminal, a TCP port on 127.0.0.1 that one host at a
// time connects to. The adapter's DTR and RTS drive the chip's NRST and
// BOOT0 by one of the eight wirings, named by the -c value that fits it.
//
// The pins: a release of NRST with BOOT0 high starts the boot loader, which
// listens once the part's startup time has passed; with BOOT0 low the
// program runs and the boot loader is silent until the next reset. As with
// ser2net, a connection opens the adapter, which asserts both lines, and the
// end of a connection closes it, which clears them; SET-CONTROL changes
// them in between. With no control lines (a three-wire cable) the lines
// reach nothing and the boot loader listens from the start.

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/device.h"
#include "sim/event_log.h"
#include "sim/options.h"
#include "sim/wire.h"

enum class TelnetState { data, command, option, sub, sub_command };

struct Board {
    const SimOptions* options = nullptr;
    BootState* boot = nullptr;   // the device's, which the pins reset
    EventLog* log = nullptr;
    int listener = -1;
    bool dtr = false;   // asserted
    bool rts = false;
    bool nrst_low = false;
    TelnetState state = TelnetState::data;
    std::uint8_t verb = 0;
    std::uint8_t sub[16] = {};
    std::size_t sub_size = 0;
};

// Listens on 127.0.0.1 at the port the options give; the address a host
// opens, "rfc2217://127.0.0.1:<port>", in url. The device's boot state
// follows the pins with the lines cleared, as nobody has the adapter open.
bool board_open(Board& board, const SimOptions& options, BootState& boot, EventLog& log, std::string& url,
                std::string& error);

// Waits for a host to connect and greets it (COM-PORT-OPTION, BINARY and
// go-ahead suppressed asked for both ways); its socket becomes the wire's.
// False when asked to stop.
bool board_accept(Board& board, Wire& wire);

// Takes telnet's commands out of size bytes from the host, answers them and
// moves the pins at arrived; the device's bytes are left at the front, IAC
// IAC as one 0xFF. Returns their count.
std::size_t board_take(Board& board, Wire& wire, std::uint8_t* bytes, std::size_t size,
                       WireClock::time_point arrived);

// Writes the device's bytes to the host, 0xFF doubled; the count of the
// device's bytes that went out, or -1 with errno as write gives it.
long board_write(int socket, const std::uint8_t* data, std::size_t size);

// The host has gone: its socket is closed and the lines are cleared.
void board_hang_up(Board& board, Wire& wire);
