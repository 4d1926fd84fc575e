#pragma once

// The block loop that READ MEMORY and WRITE MEMORY transfers share: blocks of
// at most 256 bytes, a progress dot per 4 KiB, and the outcome that completes
// the step's line, with a hint on a failure.

#include <cstdint>

#include "image/memory_image.h"
#include "ops/write_samples.h"
#include "port/port.h"
#include "protocol/memory.h"

// Which blocks a transfer takes: every one, up to 256 bytes each, or only
// those of block_size bytes that includes takes (by their address). The
// transfer then starts on a block boundary, so that its blocks are the
// image's; -e's blocks on parts with pages under 256 bytes are that small.
struct BlockChoice {
    bool (*includes)(std::uint32_t address, std::uint32_t block_size) = nullptr;
    std::uint32_t block_size = kBlockSize;
};

// The bytes of a transfer: byte k of the transfer is sent from, or compared
// with, sent + k, and read into received + k.
struct Transfer {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    const std::uint8_t* sent = nullptr;
    std::uint8_t* received = nullptr;
    std::uint32_t differs_at = 0;   // the first address that differs, set with differs
    // The blocks passed over are passed over dot and all.
    BlockChoice choice = {};
    bool option_bytes = false;   // a write to the option bytes (see write_block)
    // A write confirmed by samples (write_samples.h): taken after the blocks
    // of each span, the last one before "OK.".
    WriteSamples* samples = nullptr;
};

// The bytes a write sends for a range, and a verify reads back: up to the
// end of the word that holds its high end.
std::uint32_t sent_count(AddressRange range);

// One block of n bytes, offset bytes into the transfer.
using BlockStep = BlockOutcome (*)(PortHandle port, Transfer& transfer, std::uint32_t offset,
                                   std::uint32_t n);

// Runs step over every block, and the samples where the transfer has them,
// and completes the line: "OK.\n" and 0, or "failed.\n", its hint and 3 at
// the first block or sample that does not end done.
int transfer_blocks(PortHandle port, Transfer& transfer, BlockStep step);
