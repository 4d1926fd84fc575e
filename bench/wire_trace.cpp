// vantrel with a clock on every call that waits on the line. It is the tool
// itself (run_program), linked with a port layer that times port_send,
// port_receive and port_pause and hands each on to the POSIX layer, which
// is compiled a second time under other names for it. The rest of the POSIX
// layer is used as it is.
//
// Usage: vantrel-trace TRACE_FILE [vantrel arguments...]
//
// When the run ends it writes one line per call to TRACE_FILE, in
// nanoseconds of CLOCK_MONOTONIC:
//   main <begin> <end>
//   send <begin> <end> <size> <sent>
//   receive <begin> <end> <size> <received>
//   pause <begin> <end> <milliseconds>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <time.h>

#include "front/flow.h"
#include "port/port.h"

std::size_t posix_port_send(PortHandle port, const std::uint8_t* data, std::size_t size);
std::size_t posix_port_receive(PortHandle port, std::uint8_t* data, std::size_t size);
void posix_port_pause(std::uint32_t milliseconds);

namespace {

enum class CallKind { send, receive, pause };

struct Call {
    CallKind kind;
    long long begin;
    long long end;
    std::size_t size;   // bytes asked for, or the pause in milliseconds
    std::size_t done;   // bytes sent or received
};

std::vector<Call> calls;

long long now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool write_trace(const char* path, long long begin, long long end)
{
    FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "main %lld %lld\n", begin, end);
    static const char* const kNames[] = {"send", "receive", "pause"};
    for (const Call& call : calls) {
        std::fprintf(file, "%s %lld %lld %zu", kNames[static_cast<int>(call.kind)], call.begin, call.end,
                     call.size);
        if (call.kind == CallKind::pause)
            std::fputc('\n', file);
        else
            std::fprintf(file, " %zu\n", call.done);
    }
    return std::fclose(file) == 0;
}

}   // namespace

std::size_t port_send(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    const long long begin = now_ns();
    const std::size_t sent = posix_port_send(port, data, size);
    calls.push_back({CallKind::send, begin, now_ns(), size, sent});
    return sent;
}

std::size_t port_receive(PortHandle port, std::uint8_t* data, std::size_t size)
{
    const long long begin = now_ns();
    const std::size_t received = posix_port_receive(port, data, size);
    calls.push_back({CallKind::receive, begin, now_ns(), size, received});
    return received;
}

void port_pause(std::uint32_t milliseconds)
{
    const long long begin = now_ns();
    posix_port_pause(milliseconds);
    calls.push_back({CallKind::pause, begin, now_ns(), milliseconds, 0});
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: vantrel-trace TRACE_FILE [vantrel arguments...]\n", stderr);
        return 64;
    }
    const char* trace_path = argv[1];
    argv[1] = argv[0];
    calls.reserve(1 << 16);
    const long long begin = now_ns();
    const int result = run_program(argc - 1, argv + 1);
    const long long end = now_ns();
    if (!write_trace(trace_path, begin, end)) {
        std::fprintf(stderr, "vantrel-trace: cannot write %s\n", trace_path);
        return 64;
    }
    return result;
}
