#pragma once

// The simulator's command line: what device it plays, where it keeps its
// state and which faults it shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/parts.h"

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
    read,             // READ MEMORY, the command
    read_addr,
    read_len,
    read_data,        // the block itself
};

enum class StepFaultKind {
    nack,     // NACK in place of the answer
    silent,   // no answer, and none until the next session
    hangup,   // the line goes: the pty master is closed and the simulator exits
};

// A fault at one step of the protocol, in place of the device's own answer.
struct StepFault {
    StepFaultKind kind;
    SimStep step;
    std::uint32_t occurrence;   // the 1-based count of the step in a session; 0: every one
    std::string name;           // as the event log gives it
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
    std::optional<FlippedBit> flip_bit;
    std::vector<StepFault> steps;
};

struct SimOptions {
    std::string link_path;
    std::string state_path;
    std::string events_path;
    std::uint32_t flash_size = 0x100000;
    std::uint32_t page_size = 0x800;
    std::uint32_t option_base = 0x1FFFF800;
    std::uint32_t option_size = 16;
    std::uint8_t version = 0x31;   // the boot loader's, in GET and GET VERSION replies
    std::vector<std::uint8_t> commands = kExtendedEraseCommands;
    bool start_protected = false;
    std::uint8_t fill = 0xFF;
    std::uint32_t baud = 0;
    std::uint32_t latency_ms = 0;
    std::uint32_t erase_ms = 0;         // a mass erase, also the one inside READOUT UNPROTECT
    std::uint32_t page_erase_ms = 0;    // each page or sector of a page erase
    std::uint32_t option_write_ms = 0;  // reprogramming the option bytes: an option write, READOUT PROTECT
                                        // and UNPROTECT
    std::uint16_t product_id = 0x0410;
    std::vector<SectorRun> layout;      // erase units from the flash base; empty: pages of page_size
    std::string part;                   // the --part played, or empty
    bool list_parts = false;            // --part list: print the parts and exit
    bool once = false;
    bool help = false;            // --help: the usage text on standard output, nothing else
    bool print_version = false;   // --version: the simulator's version, nothing else
    SimFaults faults;
};

constexpr std::uint32_t kFlashBase = 0x08000000;

// Fills options from argv; on a bad command line returns false with a
// one-line reason in error.
bool parse_options(int argc, char** argv, SimOptions& options, std::string& error);

extern const char* const kUsageText;
