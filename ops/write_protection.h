#pragma once

// Write protection: the connected part's protection bits, read with READ
// MEMORY where chip/write_protection.h knows them; -i's line; the hint after
// a failed verify; and WRITE UNPROTECT and WRITE PROTECT as a run's
// operation, with their lines. The write path's check before it erases is
// ops/protection_step.h.

#include <cstddef>

#include "chip/erase_plan.h"
#include "chip/flash_layout.h"
#include "chip/write_protection.h"
#include "port/port.h"

// Why a state is not_read, for the line that says so.
enum class ProtectionReadFailure : std::uint8_t {
    none,
    no_read_memory,   // the boot loader does not offer READ MEMORY
    refused,          // READ MEMORY was refused: readout protection
    no_answer,        // READ MEMORY at failed_address got no full answer
};

struct PartProtection {
    ProtectionState state;   // see chip/write_protection.h for its queries
    ProtectionReadFailure failure = ProtectionReadFailure::none;
    std::uint32_t failed_address = 0;
};

// The connected part's protection: READ MEMORY of what the table names
// (nothing is sent where the state is not_known: no document, a product ID
// outside the parts table, a layout not described as the chip was found),
// decoded. Prints nothing, never stops a run by itself: a state that is
// not_read carries its failure, for the caller's one line.
void read_part_protection(PortHandle port, const Chip& chip, PartProtection& protection);

// Why a state says nothing of the units, as a clause: "not known for this
// part", "not read, since readout protection refuses READ MEMORY", "not
// read, the boot loader did not answer READ MEMORY at 0x1fffc008". Empty
// where the state is read or mismatch.
void describe_protection_gap(const PartProtection& protection, char* out, std::size_t size);

// "Sectors 0-1 are write-protected: --write-unprotect removes the
// protection." (or the SPRMOD form), naming the protected units that hold a
// byte for which wanted(address, count) is true; every protected unit for
// nullptr. False, printing nothing, where none is.
bool print_protected_units(const Chip& chip, const ProtectionState& state,
                           bool (*wanted)(std::uint32_t address, std::uint32_t count));

// -i's line: "Write protection: none.", "Write protection: sectors 0-1.",
// "Write protection: not read, ..." or "Write protection: not known for this
// part."; a second line where an option byte and its complement do not match.
void print_write_protection(PortHandle port, const Chip& chip);

// After a failed verify: a line that names the write-protected units,
// where the part is known already (-e, -i) and its bits can be read.
void hint_write_protection(PortHandle port, const Chip& chip);

// --write-unprotect or --write-protect on an open link, up to the device
// back in its boot loader: 0 or 4.
int change_write_protection(PortHandle port);
