#pragma once

// The block loop that READ MEMORY and WRITE MEMORY transfers share: blocks of
// at most 256 bytes, a progress dot per 4 KiB, and the outcome that completes
// the step's line, with a hint on a failure.

#include <cstdint>

#include "image/memory_image.h"
#include "link/port.h"

constexpr std::uint32_t kBlockSize = 256;

// How one block ended.
enum class BlockOutcome {
    done,
    refused,   // the boot loader answered the command code itself with NACK
    failed,    // any other missing answer, or a block that came back short
    differs,   // read back, it is not what was written
};

// The bytes of a transfer: byte k of the transfer is sent from, or compared
// with, sent + k, and read into received + k.
struct Transfer {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    const std::uint8_t* sent = nullptr;
    std::uint8_t* received = nullptr;
    std::uint32_t differs_at = 0;   // the first address that differs, set with differs
    // When set, only the blocks it takes (by their address) are sent or read;
    // the others are passed over, dot and all. The transfer then starts on a
    // block boundary, so that its blocks are the image's.
    bool (*includes)(std::uint32_t address) = nullptr;
};

// The bytes a write sends for a range, and a verify reads back: up to the
// end of the word that holds its high end.
std::uint32_t sent_count(AddressRange range);

// One block of n bytes, offset bytes into the transfer.
using BlockStep = BlockOutcome (*)(PortHandle port, Transfer& transfer, std::uint32_t offset,
                                   std::uint32_t n);

// Runs step over every block and completes the line: "OK.\n" and 0, or
// "failed.\n", its hint and 3 at the first block that does not end done.
int transfer_blocks(PortHandle port, Transfer& transfer, BlockStep step);

// The opening READ MEMORY and WRITE MEMORY share: the command, answered by
// ACK (done), NACK (refused) or silence (failed), then the address of the
// block, answered by ACK (done) or NACK or silence (failed).
BlockOutcome begin_block(PortHandle port, std::uint8_t code, std::uint32_t address);
