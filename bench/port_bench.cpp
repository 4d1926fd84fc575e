// What the POSIX port layer adds to a bare pseudo-terminal: a send (one
// write, then the output-queue check that waits for the wire) against a bare
// write of the same frame. A thread takes the bytes on the device side. As in
// a transfer, where every send follows a wait for the device, the line is
// left idle for a millisecond before each send, and only the send is timed.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "port/port.h"

namespace {

constexpr PortTimeouts kTimeouts = {1, 200, 1, 200};
constexpr int kCalls = 1000;

using Clock = std::chrono::steady_clock;

void idle_line()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void set_call_time(benchmark::State& state, Clock::time_point begin)
{
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
}

struct PtyDevice {
    int device = -1;
    PortHandle port = kInvalidPort;
    std::atomic<bool> stop{false};
    std::thread thread;
};

bool open_device(PtyDevice& pty)
{
    pty.device = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    char path[128];
    if (pty.device < 0 || grantpt(pty.device) != 0 || unlockpt(pty.device) != 0 ||
        ptsname_r(pty.device, path, sizeof path) != 0)
        return false;
    PortFailure failure = PortFailure::none;
    pty.port = port_open(path, failure);
    return pty.port != kInvalidPort && port_set_line(pty.port, 115200) &&
           port_set_timeouts(pty.port, kTimeouts);
}

void close_device(PtyDevice& pty)
{
    pty.stop = true;
    if (pty.thread.joinable())
        pty.thread.join();
    if (pty.port != kInvalidPort)
        close(static_cast<int>(pty.port));
    if (pty.device >= 0)
        close(pty.device);
}

// The device side: takes whatever arrives.
void drain(PtyDevice& pty)
{
    while (!pty.stop) {
        pollfd readable{pty.device, POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0)
            continue;
        std::uint8_t chunk[4096];
        while (read(pty.device, chunk, sizeof chunk) > 0) {
        }
    }
}

// A WRITE MEMORY data frame: the length byte, 256 bytes and the check byte.
constexpr std::size_t kFrameSize = 258;

void BM_port_send(benchmark::State& state)
{
    PtyDevice pty;
    if (!open_device(pty)) {
        state.SkipWithError("no pseudo-terminal");
        close_device(pty);
        return;
    }
    pty.thread = std::thread(drain, std::ref(pty));
    std::uint8_t frame[kFrameSize] = {};
    for (auto _ : state) {
        idle_line();
        const Clock::time_point begin = Clock::now();
        benchmark::DoNotOptimize(port_send(pty.port, frame, sizeof frame));
        set_call_time(state, begin);
    }
    close_device(pty);
}
BENCHMARK(BM_port_send)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kCalls)->Repetitions(3);

void BM_bare_write(benchmark::State& state)
{
    PtyDevice pty;
    if (!open_device(pty)) {
        state.SkipWithError("no pseudo-terminal");
        close_device(pty);
        return;
    }
    pty.thread = std::thread(drain, std::ref(pty));
    const int fd = static_cast<int>(pty.port);
    std::uint8_t frame[kFrameSize] = {};
    for (auto _ : state) {
        idle_line();
        const Clock::time_point begin = Clock::now();
        std::size_t sent = 0;
        while (sent < sizeof frame) {
            const ssize_t put = write(fd, frame + sent, sizeof frame - sent);
            if (put > 0) {
                sent += static_cast<std::size_t>(put);
            } else {
                pollfd writable{fd, POLLOUT, 0};
                poll(&writable, 1, 200);
            }
        }
        set_call_time(state, begin);
    }
    close_device(pty);
}
BENCHMARK(BM_bare_write)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kCalls)->Repetitions(3);

}   // namespace
