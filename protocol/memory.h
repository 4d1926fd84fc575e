#pragma once

// READ MEMORY (0x11) and WRITE MEMORY (0x31), one block at a time. Prints
// nothing: the block loop in ops/transfer.cpp prints the progress and the
// outcome.

#include <cstdint>

#include "port/port.h"

constexpr std::uint8_t kCommandReadMemory = 0x11;

// The largest block one READ MEMORY or WRITE MEMORY carries.
constexpr std::uint32_t kBlockSize = 256;

// How one block ended.
enum class BlockOutcome {
    done,
    refused,   // the boot loader answered the command code itself with NACK
    failed,    // any other missing answer, or a block that came back short
    differs,   // read back, it is not what was written
};

// One READ MEMORY of n bytes (1 to 256): the command, the address, then the
// length byte and its complement; each step waits for its ACK, and then
// exactly n bytes must arrive.
BlockOutcome read_block(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n);

// One WRITE MEMORY of n bytes (1 to 256): the command, the address, then the
// length byte, the data and their XOR in one write; each step waits for its
// ACK. To the option bytes the last ACK comes once they are programmed, and
// is awaited under kOptionProgrammingTimeouts.
BlockOutcome write_block(PortHandle port, std::uint32_t address, const std::uint8_t* data, std::uint32_t n,
                         bool option_bytes = false);
