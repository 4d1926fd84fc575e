#include "ops/write_samples.h"

#include <cstdio>


namespace {

// A span's identity (its unit's address, its protection group, or its
// block's address) and the last byte of the unit or block that holds the
// address: a block is cut into pieces there.
struct Span {
    std::uint32_t id;
    std::uint32_t high;
};

// The unit that holds address, by index, and its bounds; kNoGroup where the
// layout gives none.
std::uint32_t unit_at(const WriteSamples& samples, std::uint32_t address, std::uint32_t& low, std::uint32_t& size)
{
    if (samples.chip == nullptr)
        return kNoGroup;
    const std::uint32_t index = unit_index(*samples.chip, address);
    return index != kNoGroup && unit_span(*samples.chip, index, low, size) ? index : kNoGroup;
}

Span span_of(const WriteSamples& samples, std::uint32_t address)
{
    std::uint32_t low = 0;
    std::uint32_t size = 0;
    if (unit_at(samples, address, low, size) == kNoGroup) {
        low = address / kBlockSize * kBlockSize;
        return {low, low + kBlockSize - 1};
    }
    if (samples.protection != nullptr) {
        const ProtectionState& state = *samples.protection;
        const std::uint32_t group = protection_group(state, *samples.chip, address);
        // Group ids lie far below the flash's addresses.
        if (group != kNoGroup && (state.table->scheme != WrpScheme::bits || group < state.table->group_count))
            return {group, low + size - 1};
    }
    return {low, low + size - 1};
}

BlockOutcome take_sample(PortHandle port, WriteSamples& samples)
{
    samples.open = false;
    if (samples.sample_at == 0)
        return BlockOutcome::done;   // nothing but the erased value went there
    std::uint8_t got[kSampleBytes];
    samples.outcome = read_block(port, samples.sample_at, got, samples.sample_count);
    samples.differs_at = samples.sample_at;
    for (std::uint32_t i = 0; samples.outcome == BlockOutcome::done && i < samples.sample_count; ++i) {
        if (got[i] != samples.expected[i]) {
            samples.outcome = BlockOutcome::differs;
            samples.differs_at = samples.sample_at + i;
        }
    }
    samples.sample_at = 0;
    return samples.outcome;
}

bool all_equal(const std::uint8_t* bytes, std::uint32_t n, std::uint8_t value)
{
    for (std::uint32_t i = 0; i < n; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

bool erased_word(std::int16_t erased_value, const std::uint8_t* bytes, std::uint32_t n)
{
    if (erased_value == kErasedValueUnknown)
        return all_equal(bytes, n, 0x00) || all_equal(bytes, n, 0xFF);
    return all_equal(bytes, n, static_cast<std::uint8_t>(erased_value));
}

// The first word of data[0..n) that differs from the erased value becomes
// the span's sample, up to kSampleBytes of the bytes written from it.
void find_sample(WriteSamples& samples, std::uint32_t address, const std::uint8_t* data, std::uint32_t n)
{
    for (std::uint32_t offset = 0; offset < n; offset += 4) {
        const std::uint32_t word = n - offset < 4 ? n - offset : 4;
        if (erased_word(samples.erased_value, data + offset, word))
            continue;
        const std::uint32_t rest = n - offset;
        samples.sample_at = address + offset;
        samples.sample_count = rest < kSampleBytes ? rest : kSampleBytes;
        for (std::uint32_t i = 0; i < samples.sample_count; ++i)
            samples.expected[i] = data[offset + i];
        return;
    }
}

}   // namespace

BlockOutcome sample_after_block(PortHandle port, WriteSamples& samples, std::uint32_t address,
                                const std::uint8_t* data, std::uint32_t n)
{
    const std::uint32_t end = address + n;
    for (std::uint32_t at = address; at < end;) {
        const Span span = span_of(samples, at);
        const std::uint32_t piece_end = span.high < end - 1 ? span.high + 1 : end;
        if (samples.open && samples.span_id != span.id)
            if (const BlockOutcome outcome = take_sample(port, samples); outcome != BlockOutcome::done)
                return outcome;
        if (!samples.open) {
            samples.open = true;
            samples.span_id = span.id;
        }
        if (samples.sample_at == 0)
            find_sample(samples, at, data + (at - address), piece_end - at);
        at = piece_end;
    }
    return BlockOutcome::done;
}

BlockOutcome sample_last_span(PortHandle port, WriteSamples& samples)
{
    return samples.open ? take_sample(port, samples) : BlockOutcome::done;
}

void print_sample_failure(const WriteSamples& samples)
{
    if (samples.outcome != BlockOutcome::differs) {
        std::fprintf(stderr, "The write could not be confirmed: the boot loader %s READ MEMORY at 0x%08x.\n",
                     samples.outcome == BlockOutcome::refused ? "refused" : "did not answer", samples.differs_at);
        return;
    }
    std::uint32_t low = 0;
    std::uint32_t size = 0;
    const std::uint32_t index = unit_at(samples, samples.differs_at, low, size);
    if (index != kNoGroup)
        std::fprintf(stderr, "%s %u at 0x%08x", units_are_sectors(*samples.chip) ? "Sector" : "Page",
                     unit_name(*samples.chip, samples.protection != nullptr ? *samples.protection : ProtectionState{},
                               index),
                     low);
    else
        std::fprintf(stderr, "The flash at 0x%08x", samples.differs_at);
    std::fputs(" does not hold what was written to it: it may be write-protected (-i shows the write "
               "protection, --write-unprotect removes it).\n",
               stderr);
}
