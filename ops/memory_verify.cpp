#include "ops/memory_verify.h"

#include <cstdio>

#include "common/result.h"
#include "ops/run_record.h"
#include "ops/transfer.h"
#include "protocol/memory.h"

namespace {

// Each block is read into a buffer of its own and compared there, so a
// verify needs no second image of the flash.
BlockOutcome compare_block(PortHandle port, Transfer& transfer, std::uint32_t offset, std::uint32_t n)
{
    std::uint8_t block[kBlockSize];
    const std::uint32_t address = transfer.start + offset;
    if (const BlockOutcome outcome = read_block(port, address, block, n); outcome != BlockOutcome::done)
        return outcome;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (block[i] != transfer.sent[offset + i]) {
            transfer.differs_at = address + i;
            return BlockOutcome::differs;
        }
    }
    return BlockOutcome::done;
}

}   // namespace

int verify_memory(PortHandle port, AddressRange range, const std::uint8_t* data, BlockChoice choice)
{
    const std::uint32_t count = sent_count(range);
    std::fprintf(stderr, "Verifying memory 0x%08x-0x%08x.\n", range.low, range.low + count - 1);
    Transfer transfer{.start = range.low, .count = count, .sent = data, .choice = choice};
    const int result = transfer_blocks(port, transfer, compare_block);
    record_verified(result == kResultOk);
    return result;
}
