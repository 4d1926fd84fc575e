#include "ops/run_record.h"

#include "chip/boot_loaders.h"
#include "ops/chip_id.h"
#include "ops/link_start.h"
#include "protocol/get_id.h"
#include "protocol/memory.h"

RunRecord run_record = {};

namespace {

void add_range(RecordedRanges& ranges, std::uint32_t low, std::uint32_t high)
{
    if (ranges.count != 0 && ranges.high[ranges.count - 1] + 1 == low) {
        ranges.high[ranges.count - 1] = high;
        return;
    }
    if (ranges.count == kMaxRecordedRanges) {
        ranges.more = true;
        return;
    }
    ranges.low[ranges.count] = low;
    ranges.high[ranges.count++] = high;
}

}   // namespace

void record_unique_id(const std::uint32_t words[3])
{
    run_record.unique_id_read = true;
    for (int i = 0; i < 3; ++i)
        run_record.unique_id[i] = words[i];
}

void record_mass_erase()
{
    run_record.mass_erased = true;
}

void record_erased(std::uint32_t low, std::uint32_t high)
{
    add_range(run_record.erased, low, high);
}

void record_written(std::uint32_t low, std::uint32_t high)
{
    add_range(run_record.written, low, high);
}

void record_verified(bool matched)
{
    // One range that differed makes the run's read-back a mismatch.
    if (run_record.verified != Verified::differed)
        run_record.verified = matched ? Verified::matched : Verified::differed;
}

void read_device_record(PortHandle port)
{
    std::uint16_t product_id = 0;
    if (!offers_command(boot_loader_info, kCommandGetId) || !read_product_id(port, product_id))
        return;
    identified_product_id = product_id;
    const DeviceSignature* signature = find_signature(product_id);
    if (signature == nullptr || signature->uid_address == 0 || !offers_command(boot_loader_info, kCommandReadMemory))
        return;
    std::uint8_t bytes[kSplitUidBytes];
    const std::uint32_t size = signature->uid_split ? kSplitUidBytes : kUidBytes;
    if (read_block(port, signature->uid_address, bytes, size) != BlockOutcome::done)
        return;
    std::uint32_t words[3];
    unique_id_words(*signature, bytes, words);
    record_unique_id(words);
}
