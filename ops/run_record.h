#pragma once

// What a run did to the device, kept for its log line (line/run_log.h): the
// unique ID, the flash ranges erased and written, and whether the read-back
// matched. The steps of ops/ note them as they succeed; nothing here prints,
// and a run without a log sends nothing more than before. The product ID
// and the boot loader's version are ops/'s own already (identified_product_id,
// boot_loader_info).

#include <cstddef>
#include <cstdint>

#include "port/port.h"

// Adjacent ranges are joined; past kMaxRecordedRanges the list says there were more.
constexpr std::size_t kMaxRecordedRanges = 32;
struct RecordedRanges {
    std::uint32_t low[kMaxRecordedRanges];
    std::uint32_t high[kMaxRecordedRanges];   // inclusive
    std::size_t count;
    bool more;
};

enum class Verified : std::uint8_t { not_asked, matched, differed };

struct RunRecord {
    // Set before the run by whoever keeps the log: then the link's start
    // also sends GET ID and reads the unique ID where the part is known.
    bool device_wanted;
    bool unique_id_read;
    std::uint32_t unique_id[3];   // words 0 to 2
    bool mass_erased;
    RecordedRanges erased;
    RecordedRanges written;
    Verified verified;
};

extern RunRecord run_record;

void record_unique_id(const std::uint32_t words[3]);
void record_mass_erase();
void record_erased(std::uint32_t low, std::uint32_t high);
void record_written(std::uint32_t low, std::uint32_t high);
void record_verified(bool matched);

// With device_wanted, once the link is open and -i did not ask already:
// GET ID and, where the parts table knows the unique ID's address, one READ
// MEMORY of it. Prints nothing; what does not answer stays unknown.
void read_device_record(PortHandle port);
