#include "ops/memory_read.h"

#include <cstdio>

#include "ops/transfer.h"
#include "protocol/memory.h"

namespace {

BlockOutcome keep_block(PortHandle port, Transfer& transfer, std::uint32_t offset, std::uint32_t n)
{
    return read_block(port, transfer.start + offset, transfer.received + offset, n);
}

}   // namespace

int read_memory(PortHandle port, std::uint32_t start, std::uint32_t count, std::uint8_t* buffer)
{
    std::fprintf(stderr, "Reading memory 0x%08x-0x%08x.\n", start, start + count - 1);
    Transfer transfer{.start = start, .count = count, .received = buffer};
    return transfer_blocks(port, transfer, keep_block);
}
