#pragma once

// The boot loader's own version, by part: where system memory keeps its ID
// byte, where the part keeps its 96-bit unique device ID, and for each
// version the documents list the RAM it leaves to READ MEMORY, WRITE MEMORY
// and GO, and the known limitations a host works around. Keyed by product
// ID beside the parts table; the sources are named in boot_loaders.cpp and
// docs/parts.md. Sends nothing and prints nothing.

#include <cstddef>
#include <cstdint>

// Both ends inclusive; {0, 0} stands for none.
struct RamRange {
    std::uint32_t low;
    std::uint32_t high;
};

// Known limitations of a version, as bits.
enum LoaderLimitation : std::uint8_t {
    // Under readout protection READ MEMORY and WRITE MEMORY are refused with
    // two NACKs instead of one.
    kTwoNacks = 1u << 0,
    // A page erase is acknowledged before it is done: one page per request,
    // and 40 ms before the next.
    kEraseNotWaited = 1u << 1,
    // GO clears AHB1ENR, so the CCM RAM is clocked off when the program starts.
    kCcmOffAfterGo = 1u << 2,
    // GO fails unless the stack pointer lies at least 16 bytes below the
    // end of the RAM it points into.
    kStackBelowRamEnd = 1u << 3,
    // READOUT UNPROTECT takes effect only after a power cycle.
    kUnprotectAfterPowerCycle = 1u << 4,
    // New option bytes are not launched after a change over the USART
    // ("Option byte launch missing"): they take effect at the next power-on.
    kOptionLaunchMissing = 1u << 5,
    // The empty-check flag is cleared as the boot loader starts, so a reset
    // while the flash is not programmed boots the empty flash, not the boot
    // loader, until a power cycle or an option byte change ("avoid resets").
    kResetsStrandEmptyFlash = 1u << 6,
};

constexpr std::size_t kMaxLoaderVersions = 4;
constexpr std::size_t kMaxRamRanges = 2;

struct LoaderVersion {
    std::uint8_t id;               // the ID byte; 0 on a part that keeps none
    std::uint8_t limitations;      // LoaderLimitation bits
    RamRange ram[kMaxRamRanges];   // the RAM it takes; none where no document gives it
};

struct DeviceSignature {
    std::uint16_t product_id;
    std::uint32_t id_address;    // where the ID byte lies; 0: the part keeps none
    std::uint32_t uid_address;   // the unique ID; 0: no document at hand gives it
    bool uid_split;              // L0, L1: its third word lies at +0x14, not +0x08
    std::uint8_t version_count;
    LoaderVersion versions[kMaxLoaderVersions];
};

// The bytes a unique ID takes from uid_address: 12, or 24 where it is split.
constexpr std::uint32_t kUidBytes = 12;
constexpr std::uint32_t kSplitUidBytes = 24;

const DeviceSignature* find_signature(std::uint16_t product_id);   // nullptr: not in the table

// The listed version with that ID byte; nullptr when none is listed.
const LoaderVersion* find_version(const DeviceSignature& signature, std::uint8_t id);

// The limitations of the version when it is known, else those that any
// listed version has: a host that could not read the ID byte works round
// every one it may meet.
std::uint8_t limitations_of(const DeviceSignature& signature, const LoaderVersion* version);

// Whether low..high lies within one range of RAM that the version takes,
// or, with the version unknown, that any listed version takes. True where
// no range is given (nothing to go by).
bool ram_accepted(const DeviceSignature& signature, const LoaderVersion* version, std::uint32_t low,
                  std::uint32_t high);

// The last byte of the listed RAM range that holds address; 0 when none does.
std::uint32_t ram_range_end(const DeviceSignature& signature, std::uint32_t address);

// The ID byte as a version: 0xXY is VX.Y (AN2606).
unsigned version_major(std::uint8_t id);
unsigned version_minor(std::uint8_t id);

// The unique ID's words 0 to 2 from the bytes read at uid_address (12 or
// 24, least significant byte of each word first).
void unique_id_words(const DeviceSignature& signature, const std::uint8_t* bytes, std::uint32_t words[3]);

// Every entry, for the tests.
std::size_t signature_count();
const DeviceSignature& signature_at(std::size_t index);
