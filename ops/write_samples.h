#pragma once

// The confirmation of a write without -v: the boot loader acknowledges a
// write to a write-protected unit and stores nothing (AN3155), so after the
// blocks of each erase unit are written, one READ MEMORY of a few of its
// written bytes says whether they are there. The sample starts at the first
// written word that differs from the erased value; a unit whose written
// bytes all equal it needs none. Where the part's write protection was read
// and decoded, the units a protection bit covers together share one sample.

#include <cstdint>

#include "chip/flash_layout.h"
#include "chip/write_protection.h"
#include "port/port.h"
#include "protocol/memory.h"

// The most bytes a sample reads: two words, a few milliseconds on the line.
constexpr std::uint32_t kSampleBytes = 8;

// The erased value of a part the table does not know: a sample then starts
// at a word that is neither all 0x00 nor all 0xFF.
constexpr std::int16_t kErasedValueUnknown = -1;

// Where a span's sample goes, while its blocks are written.
struct WriteSamples {
    // The units are the chip's; where it has none there (an unknown part, a
    // layout the table does not describe), every block is a span of its own.
    const Chip* chip = nullptr;
    std::int16_t erased_value = 0xFF;
    // The part's protection as read before the erase: where it is known,
    // the units of one protection group are one span.
    const ProtectionState* protection = nullptr;
    // The span being written: its unit's address, or its group.
    bool open = false;
    std::uint32_t span_id = 0;
    std::uint32_t sample_at = 0;   // 0: no word of it so far differs from the erased value
    std::uint32_t sample_count = 0;
    std::uint8_t expected[kSampleBytes] = {};
    // How the last sample ended, and where.
    BlockOutcome outcome = BlockOutcome::done;
    std::uint32_t differs_at = 0;
};

// The written block of n bytes at address, data its bytes: the sample of the
// span it leaves behind, if any. done, or the sample's outcome.
BlockOutcome sample_after_block(PortHandle port, WriteSamples& samples, std::uint32_t address,
                                const std::uint8_t* data, std::uint32_t n);

// After the last block: the sample of the span still open.
BlockOutcome sample_last_span(PortHandle port, WriteSamples& samples);

// The line after "failed." for the sample that did not end done.
void print_sample_failure(const WriteSamples& samples);
