#pragma once

// READ MEMORY (0x11) and WRITE MEMORY (0x31), one block at a time. Prints
// nothing: the block loop in ops/transfer.cpp prints the progress and the
// outcome.

#include <cstdint>

#include "port/port.h"

constexpr std::uint8_t kCommandReadMemory = 0x11;
constexpr std::uint8_t kCommandWriteMemory = 0x31;

// The largest block one READ MEMORY or WRITE MEMORY carries.
constexpr std::uint32_t kBlockSize = 256;

// How one block ended.
enum class BlockOutcome {
    done,
    refused,   // the boot loader answered the command code itself with NACK
    failed,    // any other missing answer, or a block that came back short
    differs,   // read back, it is not what was written
};

// Some boot loader versions refuse a READ MEMORY or WRITE MEMORY under
// readout protection with two NACKs, and a USB adapter or a network port can
// deliver the second after the discard before the next command, where it
// would stand for that command's answer. While expected, a refused command
// is followed by a short wait that drops a second NACK. Off at first; the
// steps that know the part set it.
void expect_second_nack(bool expected);

// How long that wait lasts at most, on top of a byte's wire time.
constexpr std::uint32_t kSecondNackWaitMs = 100;

// One READ MEMORY of n bytes (1 to 256): the command, the address, then the
// length byte and its complement; each step waits for its ACK, and then
// exactly n bytes must arrive.
BlockOutcome read_block(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n);

// Where a READ MEMORY stopped, for a caller that names the step: none (the
// block was read), a NACK to the command, the address or the count, no
// answer, or fewer bytes than asked for.
enum class BlockStop { none, command_refused, address_refused, count_refused, unanswered, cut_short };
BlockStop read_block_steps(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n);

// One WRITE MEMORY of n bytes (1 to 256): the command, the address, then the
// length byte, the data and their XOR in one write; each step waits for its
// ACK. To the option bytes the last ACK comes once they are programmed, and
// is awaited under kOptionProgrammingTimeouts.
BlockOutcome write_block(PortHandle port, std::uint32_t address, const std::uint8_t* data, std::uint32_t n,
                         bool option_bytes = false);
