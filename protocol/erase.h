#pragma once

// ERASE (0x43) and EXTENDED ERASE (0x44): the command, then either the
// global (mass) erase or a list of page or sector numbers, one byte each
// after ERASE and two after EXTENDED ERASE. Prints nothing; the erase steps
// in ops/ wait for the final ACK, which comes once the flash is erased.

#include <cstdint>

#include "port/port.h"
#include "protocol/boot_loader.h"

constexpr std::uint8_t kCommandErase = 0x43;
constexpr std::uint8_t kCommandExtendedErase = 0x44;

// ERASE carries one byte per page number.
constexpr std::uint16_t kLargestErasePage = 0xFF;
// Requests are kept small, since no document gives the boot loader's limit:
// pages go a few at a time.
constexpr std::uint32_t kMaxPagesPerRequest = 8;

// The erase command the boot loader lists first, ERASE or EXTENDED ERASE; 0
// when it lists neither.
std::uint8_t listed_erase_command(const BootLoaderInfo& info);

// The command code: ACK, NACK (refused, as under readout protection) or silence.
Reply request_erase(PortHandle port, std::uint8_t code);

// After the command's ACK: the global-erase code and its checksum.
void send_global_erase(PortHandle port, std::uint8_t code);

// After the command's ACK: N - 1 and the count numbers (at most
// kMaxPagesPerRequest), then the XOR of all bytes before it.
void send_unit_erase(PortHandle port, std::uint8_t code, const std::uint16_t* numbers, std::uint32_t count);
