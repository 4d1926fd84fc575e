#pragma once

// A boot loader on the far end of the test port: it answers each frame the
// link sends as the device would (ACK, GET reply, memory blocks), checks every
// checksum, records what it was given, and can be told to fail chosen steps.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

enum class ScriptStep {
    none,
    sync,
    get,
    get_id,
    erase_command,
    erase_parameter,
    protect_command,   // READOUT PROTECT or READOUT UNPROTECT
    protect_done,      // the second ACK, once the protection state is in place
    write_command,
    write_address,
    write_data,
    read_command,
    read_address,
    read_length,
    read_data,
    go_command,
    go_address,
    write_protect_command,   // WRITE PROTECT or WRITE UNPROTECT
    write_protect_codes,     // WRITE PROTECT's N, codes and checksum
    write_protect_done,      // the second ACK, once the option bytes hold the new protection
    count
};

enum class Fault {
    nack,          // answers 0x1F instead of ACK
    silence,       // answers nothing
    short_block,   // read data: one byte less than asked
    stray,         // a stray 0x00 on the line, then the ACK
    noise,         // a stray 0x00 on the line, and no answer
    // NACK, and a second NACK 30 ms later, as some boot loaders refuse a
    // READ or WRITE MEMORY under readout protection and a USB adapter
    // delivers it: after the discard before the next command
    late_second_nack,
};

struct Failure {
    ScriptStep step;
    int occurrence = 0;
    int count = 1;
    Fault fault = Fault::nack;
};

struct MemoryBlock {
    std::uint32_t address;
    std::vector<std::uint8_t> data;
};

struct ScriptedBootLoader {
    std::vector<std::uint8_t> commands = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92};
    std::uint8_t version = 0x31;
    // The answer to GET ID; without one, GET ID is refused like any command
    // the link does not use.
    std::optional<std::uint16_t> product_id;
    // How long a mass erase, and the second step of a protection command, keep the device busy.
    std::uint32_t erase_ms = 0;
    // How long READOUT UNPROTECT keeps the device erasing after its second
    // ACK (the erase before it is erase_ms); it then resets itself.
    std::uint32_t unprotect_erase_ms = 0;
    // How long programming the option bytes takes before the write's ACK;
    // the device then resets itself.
    std::uint32_t option_write_ms = 0;
    // After a reset (the last change of DTR, or the device's own) the boot
    // loader starts for this long and hears no 0x7F meanwhile.
    std::uint32_t startup_ms = 0;

    // Steps to fail; each fails count occurrences from occurrence on (0 is the first).
    std::vector<Failure> failures;
    // A byte that a write stores with bit 0 inverted while acknowledging it.
    std::optional<std::uint32_t> flipped_address;
    // Bytes that writes leave as they were while acknowledging them, as a
    // write-protected unit does (AN3155): dropped_low to dropped_high.
    std::uint32_t dropped_low = 1;
    std::uint32_t dropped_high = 0;
    // What flash that a page or sector erase has erased reads as, where
    // nothing was stored: after the first such erase, every address does.
    std::uint8_t erased_value = 0xFF;

    // What the device saw.
    int seen[static_cast<int>(ScriptStep::count)] = {};
    int bad_frames = 0;
    int early_syncs = 0;            // 0x7F sent while the boot loader was still starting
    std::uint64_t reset_at_ms = 0;   // the clock at the device's own last reset
    std::vector<MemoryBlock> written;
    std::vector<MemoryBlock> read;   // address and the bytes sent back
    // The page or sector numbers of each erase request that listed them.
    std::vector<std::vector<std::uint16_t>> erased;
    std::vector<std::uint32_t> started;   // the addresses GO was acknowledged for
    // The codes of each WRITE PROTECT, and how many WRITE UNPROTECT came.
    std::vector<std::vector<std::uint8_t>> protected_codes;
    int unprotects = 0;
    bool units_erased = false;
    // What the writes stored; reads give these bytes, and device_byte elsewhere.
    std::map<std::uint32_t, std::uint8_t> stored;

    // Protocol state between the frames of one command.
    ScriptStep expecting = ScriptStep::none;
    std::uint8_t erase_code = 0;
    std::uint32_t address = 0;
    bool late_nack_due = false;   // a late_second_nack not yet read

    int count(ScriptStep step) const { return seen[static_cast<int>(step)]; }
};

// The byte the device holds at an address: varies within and between blocks,
// so a block read from or stored at the wrong place shows. The F1 and F4
// option bytes read as erased (0xFF: no write protection) unless stored.
std::uint8_t device_byte(std::uint32_t address);

// Stores value at address as the device keeps it, little-endian, in size bytes.
void store_little_endian(ScriptedBootLoader& device, std::uint32_t address, std::uint32_t value, int size);

// Makes the device answer everything the link sends from now on.
void attach(ScriptedBootLoader& device);

// The data of the written (or read) blocks, joined in the order they came.
std::vector<std::uint8_t> joined(const std::vector<MemoryBlock>& blocks);
