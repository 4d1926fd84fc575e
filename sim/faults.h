#pragma once

// Faults a host must survive: what --fault asks for, how its values are
// read, and what the device asks as a session goes on: whether a fault
// answers at this step now, in the device's place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/wire.h"

// The steps of the protocol at which the device answers the host, in the
// spellings of --fault nack-at=STEP and its kin.
enum class SimStep {
    sync,             // the synchronisation byte
    get,              // GET's reply
    erase,            // ERASE or EXTENDED ERASE, the command
    erase_param,      // the erase parameters
    protect,          // READOUT PROTECT, the command
    protect_done,     // READOUT PROTECT, protection set
    unprotect,        // READOUT UNPROTECT, the command
    unprotect_done,   // READOUT UNPROTECT, flash erased and protection cleared
    write,            // WRITE MEMORY, the command
    write_addr,
    write_data,
    read,   // READ MEMORY, the command
    read_addr,
    read_len,
    read_data,                // the block itself
    write_protect,            // WRITE PROTECT, the command
    write_protect_done,       // WRITE PROTECT, the new protection in place
    write_unprotect,          // WRITE UNPROTECT, the command
    write_unprotect_done,     // WRITE UNPROTECT, the protection removed
    go,                       // GO, the command
};

constexpr std::size_t kStepCount = static_cast<std::size_t>(SimStep::go) + 1;

enum class StepFaultKind {
    nack,     // NACK in place of the answer
    silent,   // no answer, and none until the next session
    hangup,   // the line goes: the pty master is closed and the simulator exits
    stray,    // one byte the host did not ask for, besides the answer
};

// A fault at one step of the protocol, in place of the device's own answer.
struct StepFault {
    StepFaultKind kind;
    SimStep step;
    std::uint32_t occurrence;   // the 1-based count of the step in a session; 0: every one
    std::string name;           // as the event log gives it
    // stray: the byte comes this long after the host's frame for the step,
    // or, when empty, right after the device's answer.
    std::optional<std::uint32_t> stray_after_ms = std::nullopt;
};

// A byte that flash stores with one bit inverted, while the write is
// acknowledged as if it had been stored as sent.
struct FlippedBit {
    std::uint32_t address;
    std::uint8_t bit;   // 0 to 7
};

// Faults a host must survive; each changes one answer of the boot loader.
struct SimFaults {
    bool short_get = false;
    bool long_get = false;
    bool no_erase = false;
    bool short_read = false;
    bool silent_after_reset = false;
    bool no_self_reset = false;         // a protection change or option write is not followed by a reset
    bool hangup_at_self_reset = false;  // the line goes as the device resets itself
    bool nack_write_protected = false;   // an erase or write of a protected unit is refused, not ignored
    std::optional<FlippedBit> flip_bit;
    std::vector<StepFault> steps;
};

// Adds one --fault value to faults; false with a one-line reason in error
// for an unknown fault, a bad value or one given twice.
bool parse_fault(const char* text, SimFaults& faults, std::string& error);

// The faults in one session: how often each step has come up so far, and
// whether a block has been read.
struct SessionFaults {
    const SimFaults& given;
    std::array<std::uint32_t, kStepCount> reached{};
    bool read_done = false;
    // The stray byte the step reached last sends, for the wire to send; and
    // the fault's name, for the event log.
    std::optional<StrayByte> stray = std::nullopt;
    std::string stray_name = {};
};

// Counts the step; the fault set for this occurrence of it in the device's
// answer's place, if any. A stray-at fault for it is left in faults.stray.
const StepFault* fault_at(SessionFaults& faults, SimStep step);

// Counts a block read: true when short-read takes its last byte, which it
// does to the session's first block only.
bool short_read_now(SessionFaults& faults);

// Inverts flip-bit's bit when its address lies among the size bytes just
// stored at address; true when it did.
bool flip_stored_bit(const SimFaults& faults, std::uint32_t address, std::uint8_t* stored, std::size_t size);
