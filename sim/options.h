#pragma once

// The simulator's command line: what device it plays, where it keeps its
// state and which faults it shows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/boot_loaders.h"
#include "sim/commands.h"
#include "sim/faults.h"
#include "sim/option_areas.h"
#include "sim/parts.h"

// How long erasing one page or sector of a given size takes.
struct UnitEraseTime {
    std::uint32_t size;
    std::uint32_t ms;
};

// The unique ID's twelve bytes without --unique-id, word 0 first, least
// significant byte first: 01 02 ... 0C, so that a host's word order shows.
constexpr std::array<std::uint8_t, 12> kSimulatedUid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                        0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};

struct SimOptions {
    std::string link_path;
    std::string state_path;
    std::string events_path;
    std::uint32_t flash_size = 0x100000;
    std::uint32_t page_size = 0x800;
    std::uint32_t option_base = 0x1FFFF800;
    std::uint32_t option_size = 16;
    std::uint32_t option2_base = 0;   // bank 2's option bytes, option_size of them, kept after bank 1's; 0: none
    std::uint8_t version = 0x31;   // the USART protocol version, in GET and GET VERSION replies
    std::vector<std::uint8_t> commands = kExtendedEraseCommands;
    bool start_protected = false;
    std::uint8_t erased = 0xFF;   // what erased flash reads as
    std::uint8_t fill = 0xFF;     // the flash at start; the erased value unless --fill says otherwise
    std::uint32_t baud = 0;
    std::uint32_t latency_ms = 0;
    std::uint32_t erase_ms = 0;                 // a mass erase, also the one inside READOUT UNPROTECT
    std::uint32_t bank_erase_ms = 0;            // one bank, 0xFFFE or 0xFFFD
    std::vector<UnitEraseTime> unit_erase_ms;   // each page or sector of a page erase; none listed: 0
    std::optional<std::uint32_t> page_erase_ms;  // --page-erase-ms: every unit of a page erase, over the above
    std::uint32_t option_write_ms = 0;   // reprogramming the option bytes: an option write, READOUT PROTECT
                                         // and UNPROTECT
    std::uint32_t startup_ms = 0;        // from a reset until the boot loader listens for 0x7F
    std::uint32_t ram_size = 0x5000;     // SRAM from 0x20000000, where GO may start a program too
    std::uint16_t product_id = 0x0410;
    std::vector<SectorRun> layout;   // erase units from the flash base; empty: pages of page_size
    std::uint32_t bank_size = 0;     // 0: one bank; else where bank 2 starts, from the flash base
    bool bank2_numbered = false;     // bank 2's units may be erased by number
    std::uint32_t bank2_base = 0;    // where bank 2 lies when not right after bank 1; else 0
    // The first option bytes at start, the rest 0xFF: without --part, the
    // F1 medium density's that the default product ID names.
    std::vector<std::uint8_t> option_reset = f1_option_area();
    std::uint32_t flash_size_register = 0x1FFFF7E0;   // the flash size in KiB, 16 bits, read-only
    std::string part;                                 // the --part played, or empty
    bool list_parts = false;                          // --part list: print the parts and exit
    bool once = false;
    bool no_reset = false;        // --no-reset: a host closing the port does not reset the device
    bool help = false;            // --help: the usage text on standard output, nothing else
    bool print_version = false;   // --version: the simulator's version, nothing else
    // The board behind an adapter that another host serves by RFC 2217, in
    // place of the pseudo-terminal (sim/board.h): the TCP port on 127.0.0.1
    // (0: any free one), the -c value that fits its wiring, a cable without
    // control lines, an adapter that echoes, and the byte whose first echo
    // comes back changed.
    bool rfc2217 = false;
    std::uint32_t rfc2217_port = 0;
    std::uint32_t wiring = 0;
    bool no_control_lines = false;
    bool echo = false;
    bool echo_collides = false;
    std::uint8_t echo_collision = 0;
    WrpGroups write_protection;                       // the part's, or one unit a code
    std::vector<std::uint32_t> start_write_protected;   // --write-protected: codes protected at start
    SimFaults faults;
    // The boot loader's own version (sim/boot_loaders.h), laid down with
    // --part or --loader-id; without either, none of it.
    std::uint8_t loader_id = 0;            // the ID byte, read at loader_id_address
    std::uint32_t loader_id_address = 0;   // 0: the device keeps no ID byte
    std::uint32_t uid_address = 0;         // the 96-bit unique ID; 0: none
    bool uid_split = false;                // words at +0x00, +0x04 and +0x14, as on the L0 and L1
    std::array<std::uint8_t, 12> unique_id = kSimulatedUid;   // --unique-id: word 0 first, LSB first
    bool ram_mapped = false;               // READ and WRITE MEMORY reach the RAM the boot loader leaves
    std::uint32_t ram_reserved = 0;        // the boot loader's own RAM from 0x20000000: refused
    LoaderQuirks quirks;
    std::uint32_t second_nack_ms = 0;      // with quirks.double_nack: the second NACK this much later
};

constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kRamBase = 0x20000000;

// Fills options from argv; on a bad command line returns false with a
// one-line reason in error.
bool parse_options(int argc, char** argv, SimOptions& options, std::string& error);

extern const char* const kUsageText;
