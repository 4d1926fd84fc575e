#pragma once

// Boot loader start and the framing every command of the boot loader's USART
// protocol uses. open_link opens the port, resets the device into its boot
// loader with the control lines, synchronises and reads the command list
// (GET); reset_to_run starts the device's own program at the end. A command
// is its code and the code's complement, an address is four bytes (most
// significant first) and their XOR, and every step is answered with one ACK.
//
// Who prints: open_link prints its step and outcome ("Entering boot
// mode...OK") or why it failed; the framing helpers print nothing, and the
// command that uses them completes the step's line.
//
// Results: open_link returns 0, 5 (port) or 6 (no boot loader), which its
// caller passes up untouched. read_ack and enter_boot_mode return true or
// false, and their callers turn false into a result code.
//
// Short counts: every receive waits until the bytes asked for have come or
// the read timeout in force has passed. A reply that comes short counts as no
// reply: a missing ACK, a cut GET reply and a silent device all end as
// false. Sends are not checked: bytes that did not go out get no ACK.

#include <cstdint>

#include "link/exchange.h"
#include "link/port.h"

constexpr std::uint8_t kMaxCommands = 18;

constexpr PortTimeouts kNormalTimeouts = {1, 200, 1, 200};
constexpr PortTimeouts kLongTimeouts = {1, 2000, 1, 250};   // around erase and protection

// The reply to GET.
struct BootLoaderInfo {
    std::uint8_t command_count = 0;
    std::uint8_t version = 0;
    std::uint8_t commands[kMaxCommands] = {};
};

extern BootLoaderInfo boot_loader_info;

// True when the step's answer is ACK (see read_reply).
bool read_ack(PortHandle port);

// The hint after a failure that readout protection explains best.
void print_protection_hint();
// Discards what came in before it, a late or stray byte that would
// otherwise pass for its answer, then sends the command.
void send_command(PortHandle port, std::uint8_t code);
void send_address(PortHandle port, std::uint32_t address);

// Resets the device with boot select at its boot level and synchronises:
// true when the boot loader answered 0x7F with ACK, or with NACK, as one
// that is synchronised already does.
bool enter_boot_mode(PortHandle port);

// enter_boot_mode, up to three times.
bool start_boot_loader(PortHandle port);

// Boot select at its run level, so that the next reset starts the program.
void select_run_level(PortHandle port);

// Resets the device with boot select at its run level; the port stays open.
void reset_to_run(PortHandle port);

// Opens the port, starts the boot loader and reads its command list: 0, 5 or 6.
int open_link(PortHandle& port);
