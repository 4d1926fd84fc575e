#pragma once

// Runs the built simulator as a child process and talks to it through its
// pseudo-terminal, the way a host does. Every wait is bounded.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/event_log.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"

// Host-side frames of the boot loader protocol.
Bytes command(std::uint8_t code);
Bytes address_frame(std::uint32_t address);
Bytes data_frame(const Bytes& data);     // N - 1, the data, the XOR of both
Bytes length_frame(std::size_t count);   // N - 1 and its complement

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;

// Waits up to timeout_ms for the simulator to exit on its own; -1 if it did not.
int wait_for_exit(SimulatorProcess& sim, int timeout_ms);

// SIGTERM, then the exit status (-1 if it had to be killed).
int stop_sim(SimulatorProcess& sim);

// Runs the simulator to its end; for command lines it must refuse.
struct SimRun {
    int status = -1;
    std::string out;
    std::string err;
};
SimRun run_sim(const std::vector<std::string>& args);

// Opens the slave as a host would: raw 8-bit bytes, nothing pending.
int open_port(const std::string& path);

// Up to count bytes, whatever arrives within timeout_ms.
Bytes receive(int fd, std::size_t count, int timeout_ms);

// A scratch directory for the state file, event log and link.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const char* name) const;

    // Starts the simulator with its event log in the scratch directory and
    // opens its port.
    void start(const std::vector<std::string>& args = {});
    // Closes the port (the host's reset), waits until the simulator has
    // seen it, and opens the port again.
    void reopen();
    void close_port();
    // Waits until the event log holds `count` events named `name`.
    bool wait_for_event(const std::string& name, std::size_t count, int timeout_ms = 3000);
    // The "ev" names of the event log, in order.
    std::vector<std::string> event_names();
    std::vector<std::string> event_lines();

    void send(const Bytes& bytes);
    // Sends out and expects exactly reply, then no more bytes for a moment
    // when quiet_after is set.
    void expect_reply(const Bytes& out, const Bytes& reply, bool quiet_after = false);
    // Sends out and expects no answer at all.
    void expect_silence(const Bytes& out);
    // Sends out and expects reply, then the port hanging up under the host
    // and the simulator ending with status 0.
    void expect_hangup(const Bytes& out, const Bytes& reply);

    void sync();
    void write_block(std::uint32_t address, const Bytes& data);
    Bytes read_block(std::uint32_t address, std::size_t count);

    ScratchDir dir_{"vantrel-sim-test"};
    std::string slave_;
    SimulatorProcess sim_;
    int port_ = -1;
};
