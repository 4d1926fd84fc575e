#include "sim/board_swap.h"

#include <csignal>

namespace {

volatile sig_atomic_t removals = 0;
volatile sig_atomic_t insertions = 0;

sig_atomic_t removals_seen = 0;
sig_atomic_t insertions_seen = 0;
bool absent = false;
unsigned boards_in = 0;   // boards put in since the start

void on_removal(int)
{
    removals = removals + 1;
}

void on_insertion(int)
{
    insertions = insertions + 1;
}

// The 96-bit ID, word 0's least significant byte first, plus count.
void add_to_id(std::vector<std::uint8_t>& uid, unsigned count)
{
    unsigned carry = count;
    for (std::size_t i = 0; i < kSimulatedUid.size() && i < uid.size() && carry != 0; ++i) {
        const unsigned sum = uid[i] + carry;
        uid[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
}

}   // namespace

bool catch_board_swaps()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_removal;
    if (sigaction(SIGUSR1, &action, nullptr) != 0)
        return false;
    action.sa_handler = on_insertion;
    return sigaction(SIGUSR2, &action, nullptr) == 0;
}

bool board_absent(const SimOptions& options, DeviceMemory& memory, BootState& boot, EventLog& log)
{
    if (removals != removals_seen) {
        removals_seen = removals;
        absent = true;
        log_event(log, "board-out");
    }
    if (insertions != insertions_seen) {
        insertions_seen = insertions;
        absent = false;
        memory = initial_memory(options);
        if (options.uid_split)
            memory.uid.erase(memory.uid.begin() + 8, memory.uid.begin() + 20);
        add_to_id(memory.uid, ++boards_in);
        if (options.uid_split)
            memory.uid.insert(memory.uid.begin() + 8, 12, 0xEE);
        boot = boot_after_reset(options, WireClock::now());
        log_event(log, "board-in");
    }
    if (absent)
        log_event(log, "unanswered");
    return absent;
}
