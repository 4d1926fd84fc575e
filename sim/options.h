#pragma once

// The simulator's command line: what device it plays, where it keeps its
// state and which faults it shows.

#include <cstdint>
#include <string>
#include <vector>

// Faults a host must survive; each changes one answer of the boot loader.
struct SimFaults {
    bool silent = false;
    bool nack_sync = false;
    bool nack_get = false;
    bool short_get = false;
    bool long_get = false;
    bool no_erase = false;
    bool nack_erase = false;
    bool nack_erase_param = false;
    bool short_read = false;
    bool protect_ack_once = false;
    bool silent_after_reset = false;
    std::uint32_t stop_ack_write = 0;   // 1-based WRITE MEMORY count; 0: off
};

struct SimOptions {
    std::string link_path;
    std::string state_path;
    std::string events_path;
    std::uint32_t flash_size = 0x100000;
    std::uint32_t page_size = 0x800;
    std::uint32_t option_base = 0x1FFFF800;
    std::uint32_t option_size = 16;
    std::uint8_t version = 0x31;
    std::vector<std::uint8_t> commands = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31,
                                          0x44, 0x63, 0x73, 0x82, 0x92};
    bool start_protected = false;
    std::uint8_t fill = 0xFF;
    std::uint32_t baud = 0;
    std::uint32_t latency_ms = 0;
    std::uint32_t erase_ms = 0;
    bool once = false;
    SimFaults faults;
};

constexpr std::uint32_t kFlashBase = 0x08000000;

// Fills options from argv; on a bad command line returns false with a
// one-line reason in error.
bool parse_options(int argc, char** argv, SimOptions& options, std::string& error);

extern const char* const kUsageText;
