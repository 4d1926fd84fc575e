#pragma once

// GET ID (0x02): the product ID. Prints nothing.

#include <cstdint>

#include "port/port.h"

constexpr std::uint8_t kCommandGetId = 0x02;

// GET ID: ACK, N, the N + 1 bytes of the product ID (most significant
// first; N is 1 on every STM32), ACK. False on any missing or short answer.
bool read_product_id(PortHandle port, std::uint16_t& product_id);
