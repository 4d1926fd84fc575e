#pragma once

// Boot loader start and the framing every command of the boot loader's USART
// protocol uses: a command is its code and the code's complement, an address
// is four bytes (most significant first) and their XOR, and every step is
// answered with one ACK.

#include <cstdint>

#include "link/port.h"

constexpr std::uint8_t kAck = 0x79;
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

bool read_ack(PortHandle port);
void send_command(PortHandle port, std::uint8_t code);
void send_address(PortHandle port, std::uint32_t address);

// Resets the device with boot select at its boot level and synchronises.
bool enter_boot_mode(PortHandle port);

// Resets the device with boot select at its run level; the port stays open.
void reset_to_run(PortHandle port);

// Opens the port, starts the boot loader and reads its command list: 0, 5 or 6.
int open_link(PortHandle& port);
