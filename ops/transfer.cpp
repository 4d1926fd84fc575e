#include "ops/transfer.h"

#include <cstdio>

#include "common/result.h"
#include "ops/notes.h"

namespace {

constexpr std::uint32_t kProgressStep = 4096;

// Readout protection refuses every READ MEMORY and WRITE MEMORY at the
// command code, so it shows at the first block; a refusal later in a
// transfer has another cause, and the block's address says more.
void print_hint(const Transfer& transfer, BlockOutcome outcome, std::uint32_t offset)
{
    if (transfer.samples != nullptr && transfer.samples->outcome != BlockOutcome::done)
        print_sample_failure(*transfer.samples);
    else if (outcome == BlockOutcome::differs)
        std::fprintf(stderr, "Verify failed at 0x%08x.\n", transfer.differs_at);
    else if (outcome == BlockOutcome::refused && offset == 0)
        print_protection_hint();
    else
        std::fprintf(stderr, "The transfer stopped at the block at 0x%08x.\n", transfer.start + offset);
}

int stop(const Transfer& transfer, BlockOutcome outcome, std::uint32_t offset)
{
    std::fputs("failed.\n", stderr);
    print_hint(transfer, outcome, offset);
    note_stray_bytes();
    return kResultTransfer;
}

}   // namespace

std::uint32_t sent_count(AddressRange range)
{
    // The bytes added lie above every byte a file gave, and go out as 0x00.
    return (range.high | 3) - range.low + 1;
}

int transfer_blocks(PortHandle port, Transfer& transfer, BlockStep step)
{
    for (std::uint32_t offset = 0; offset < transfer.count;) {
        const BlockChoice& choice = transfer.choice;
        if (choice.includes != nullptr && !choice.includes(transfer.start + offset, choice.block_size)) {
            offset += choice.block_size;
            continue;
        }
        if (offset % kProgressStep == 0)
            std::fputc('.', stderr);
        const std::uint32_t remaining = transfer.count - offset;
        const std::uint32_t n = remaining < choice.block_size ? remaining : choice.block_size;
        BlockOutcome outcome = step(port, transfer, offset, n);
        if (outcome == BlockOutcome::done && transfer.samples != nullptr)
            outcome = sample_after_block(port, *transfer.samples, transfer.start + offset, transfer.sent + offset, n);
        if (outcome != BlockOutcome::done)
            return stop(transfer, outcome, offset);
        offset += n;
    }
    if (transfer.samples != nullptr)
        if (const BlockOutcome outcome = sample_last_span(port, *transfer.samples); outcome != BlockOutcome::done)
            return stop(transfer, outcome, transfer.count);
    std::fputs("OK.\n", stderr);
    note_stray_bytes();
    return kResultOk;
}
