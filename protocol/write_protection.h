#pragma once

// WRITE PROTECT (0x63) and WRITE UNPROTECT (0x73). Each is answered twice:
// once for the command (for WRITE PROTECT, before its codes), and again once
// the option bytes hold the new protection, after which some boot loaders
// reset the device. The step in ops/ waits for the second answer. Prints
// nothing.

#include <cstddef>
#include <cstdint>

#include "port/port.h"
#include "protocol/exchange.h"

constexpr std::uint8_t kCommandWriteProtect = 0x63;
constexpr std::uint8_t kCommandWriteUnprotect = 0x73;

// WRITE UNPROTECT: the command's answer.
Reply request_write_unprotect(PortHandle port);

// WRITE PROTECT: the command's answer; after an ACK the codes went out as
// N - 1, the count codes (1 to 256) and their XOR, in one write.
Reply request_write_protect(PortHandle port, const std::uint8_t* codes, std::size_t count);
