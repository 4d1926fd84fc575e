#pragma once

// The boot loader's own version, as -i and -e learn it: the ID byte near
// the end of system memory (chip/boot_loaders.h says where), and what the
// steps of a run do about the known limitations of that version. A run
// without -i or -e reads no ID byte and meets none of this.

#include <cstddef>
#include <cstdint>

#include "chip/boot_loaders.h"
#include "chip/flash_layout.h"
#include "port/port.h"

enum class LoaderIdRead {
    not_read,     // the part is unknown, or neither -i nor -e asked
    absent,       // the part keeps no ID byte: it has one boot loader
    no_address,       // the documents at hand give no address for it
    no_read_memory,   // the boot loader does not list READ MEMORY
    read,
    unprogrammed,      // it reads 0xFF, which names no version
    refused,           // READ MEMORY refused, as under readout protection
    address_refused,   // READ MEMORY taken, and then its address or count refused
    failed,            // no answer, or a short one
};

struct BootLoaderFacts {
    const DeviceSignature* signature = nullptr;   // nullptr: not read
    LoaderIdRead id_read = LoaderIdRead::not_read;
    std::uint8_t id = 0;
    // The table's entry for the ID read, or the one boot loader of a part
    // without an ID byte; nullptr: the version is not known.
    const LoaderVersion* version = nullptr;
};

// What this run learnt; open_link forgets it.
extern BootLoaderFacts boot_loader_facts;

// After identify_chip, for -i or -e: reads the ID byte with one READ
// MEMORY of the four bytes that end at it (a one-byte read sends 00 FF for
// its count, which some boot loaders run as GET after an address they
// refuse), and expects a second NACK to a refused READ or WRITE MEMORY on
// the versions that send one. Prints nothing.
void identify_boot_loader(PortHandle port, const Chip& chip);

// Whether the version known has the limitation; with the version unknown,
// whether any listed version of the part has it. False before
// identify_boot_loader.
bool loader_may_have(LoaderLimitation limitation);

// Whether a change of option bytes may wait for the next power-on, since
// some boot loaders do not launch them (AN2606: G07x/08x V11.2). Reads the
// ID byte first where this run has not.
bool option_launch_may_be_missing(PortHandle port, const Chip& chip);

// Whether a reset of the part that GET ID named in this run, while its
// flash is not programmed, boots the empty flash instead of the boot loader
// (AN2606: "avoid resets"): the version's limitation where its ID byte was
// read, else that of any listed version. False where no GET ID answered.
bool resets_strand_empty_flash();

// "boot loader V9.1 (ID 0x91)", or "the boot loader" where the version is
// not known.
void describe_loader(char* out, std::size_t size);

// The boot loader as the subject of a line about a limitation that only
// some of its versions have: as describe_loader where the version is known;
// else "the boot loader, if it is V11.2 (its version is not known)," with
// each listed version that has it, so that the line states no version's
// limitation as fact. At least kLimitedLoaderSize bytes.
constexpr std::size_t kLimitedLoaderSize = 128;
void describe_limited_loader(LoaderLimitation limitation, char* out, std::size_t size);

// Before READ MEMORY (-r) or GO (-g) at low..high: true when it lies in
// RAM that the part's boot loader does not take (with the version unknown:
// that none of the part's listed versions takes). Nothing is refused before
// identify_boot_loader, or outside RAM.
bool ram_refused(std::uint32_t low, std::uint32_t high);

// The line that says so: the RAM the boot loader takes for the command, and
// that nothing was sent.
void print_ram_refusal(std::uint32_t low, std::uint32_t high, const char* command);
