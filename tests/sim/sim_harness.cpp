#include "tests/sim/sim_harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr int kQuietMs = 100;
constexpr int kStartTimeoutMs = 5000;

int elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count());
}

}   // namespace

Bytes command(std::uint8_t code)
{
    return {code, static_cast<std::uint8_t>(code ^ 0xFF)};
}

Bytes address_frame(std::uint32_t address)
{
    Bytes frame = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                   static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    frame.push_back(frame[0] ^ frame[1] ^ frame[2] ^ frame[3]);
    return frame;
}

Bytes data_frame(const Bytes& data)
{
    Bytes frame = {static_cast<std::uint8_t>(data.size() - 1)};
    std::uint8_t sum = frame[0];
    for (const std::uint8_t value : data) {
        frame.push_back(value);
        sum ^= value;
    }
    frame.push_back(sum);
    return frame;
}

Bytes length_frame(std::size_t count)
{
    const auto n = static_cast<std::uint8_t>(count - 1);
    return {n, static_cast<std::uint8_t>(n ^ 0xFF)};
}

int wait_for_exit(SimulatorProcess& sim, int timeout_ms)
{
    return sim.wait_for_exit(std::chrono::milliseconds(timeout_ms));
}

int stop_sim(SimulatorProcess& sim)
{
    if (!sim.running()) {
        return -1;
    }
    return sim.stop(std::chrono::milliseconds(kStartTimeoutMs)) ? sim.child().exit_status() : -1;
}

SimRun run_sim(const std::vector<std::string>& args)
{
    const ScratchDir capture("vantrel-sim-run");
    std::vector<std::string> argv = {VANTREL_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult result = run_process(argv, this_environment(), std::filesystem::current_path(),
                                             capture.path() / "sim", kStartTimeoutMs);
    return {result.status, result.out, result.err};
}

int open_port(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

Bytes receive(int fd, std::size_t count, int timeout_ms)
{
    Bytes bytes;
    const auto start = std::chrono::steady_clock::now();
    while (bytes.size() < count) {
        const int left = timeout_ms - elapsed_ms(start);
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            break;
        }
        std::uint8_t buffer[512];
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0) {
            if (got < 0 && errno == EAGAIN) {
                continue;
            }
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

void SimTest::SetUp()
{
    ASSERT_FALSE(dir_.path().empty());
}

void SimTest::TearDown()
{
    close_port();
    stop_sim(sim_);
}

std::string SimTest::path(const char* name) const
{
    return (dir_.path() / name).string();
}

void SimTest::start(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {VANTREL_SIM_PATH, "--events", path("events.log")};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(sim_.start(argv, std::filesystem::current_path(), path("sim.err"),
                           std::chrono::milliseconds(kStartTimeoutMs)))
        << "vantrel-sim did not start; its stderr:\n"
        << file_text(path("sim.err"));
    slave_ = sim_.slave();
    port_ = open_port(slave_);
    ASSERT_GE(port_, 0) << "cannot open " << slave_;
}

void SimTest::close_port()
{
    if (port_ >= 0) {
        close(port_);
        port_ = -1;
    }
}

void SimTest::reopen()
{
    const std::size_t hangups = [this] {
        std::size_t count = 0;
        for (const std::string& name : event_names()) {
            count += name == "hangup" ? 1 : 0;
        }
        return count;
    }();
    close_port();
    ASSERT_TRUE(wait_for_event("hangup", hangups + 1)) << "the simulator missed the close";
    port_ = open_port(slave_);
    ASSERT_GE(port_, 0);
}

std::vector<std::string> SimTest::event_lines()
{
    std::vector<std::string> lines;
    std::ifstream file(path("events.log"));
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SimTest::event_names()
{
    std::vector<std::string> names;
    for (const std::string& event : read_events(path("events.log"))) {
        names.push_back(event.substr(0, event.find(' ')));
    }
    return names;
}

bool SimTest::wait_for_event(const std::string& name, std::size_t count, int timeout_ms)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::size_t seen = 0;
        for (const std::string& event : event_names()) {
            seen += event == name ? 1 : 0;
        }
        if (seen >= count) {
            return true;
        }
        if (elapsed_ms(start) > timeout_ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SimTest::send(const Bytes& bytes)
{
    ASSERT_EQ(write(port_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void SimTest::expect_reply(const Bytes& out, const Bytes& reply, bool quiet_after)
{
    send(out);
    EXPECT_EQ(hex(receive(port_, reply.size(), kReplyTimeoutMs)), hex(reply)) << "in reply to " << hex(out);
    if (quiet_after) {
        EXPECT_EQ(hex(receive(port_, 1, kQuietMs)), "") << "after the reply to " << hex(out);
    }
}

void SimTest::expect_silence(const Bytes& out)
{
    send(out);
    EXPECT_EQ(hex(receive(port_, 1, kQuietMs)), "") << "in reply to " << hex(out);
}

void SimTest::expect_hangup(const Bytes& out, const Bytes& reply)
{
    send(out);
    // One byte more than the reply: the hangup ends the wait for it.
    EXPECT_EQ(hex(receive(port_, reply.size() + 1, kReplyTimeoutMs)), hex(reply))
        << "in reply to " << hex(out);
    pollfd p = {port_, POLLIN, 0};
    EXPECT_TRUE(poll(&p, 1, kReplyTimeoutMs) == 1 && (p.revents & POLLHUP) != 0)
        << "the port did not hang up after " << hex(out);
    EXPECT_EQ(wait_for_exit(sim_, kStartTimeoutMs), 0) << "the simulator did not end by itself";
}

void SimTest::sync()
{
    expect_reply({0x7F}, {kAck});
}

void SimTest::write_block(std::uint32_t address, const Bytes& data)
{
    expect_reply(command(0x31) + address_frame(address) + data_frame(data), {kAck, kAck, kAck});
}

Bytes SimTest::read_block(std::uint32_t address, std::size_t count)
{
    send(command(0x11) + address_frame(address) + length_frame(count));
    const Bytes acks = receive(port_, 3, kReplyTimeoutMs);
    EXPECT_EQ(hex(acks), hex({kAck, kAck, kAck})) << "reading 0x" << std::hex << address;
    return receive(port_, count, kReplyTimeoutMs);
}
