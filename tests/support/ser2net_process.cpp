#include "tests/support/ser2net_process.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kStartTries = 5;
constexpr std::chrono::milliseconds kStartWait{5000};
constexpr std::chrono::milliseconds kStopWait{5000};

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Free TCP ports, all held at once while they are chosen so that none repeats.
std::vector<int> unused_tcp_ports(std::size_t count)
{
    std::vector<int> sockets;
    std::vector<int> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        sockets.push_back(probe);
        ports.push_back(ntohs(address.sin_port));
    }
    for (const int probe : sockets)
        close(probe);
    return ports;
}

// Whether something listens on 127.0.0.1:port, read from the kernel's socket
// table. Connecting to find out would open a session that ser2net is still
// closing when the test's own client connects, and ser2net turns that client
// away with "Port already in use".
bool listening(int port)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    constexpr const char* kListen = "0A";
    std::string line;
    std::getline(table, line);   // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == kListen)
            return true;
    }
    return false;
}

fs::path ser2net_program()
{
    const fs::path found = find_on_path("ser2net");
    return found.empty() && fs::exists("/usr/sbin/ser2net") ? fs::path("/usr/sbin/ser2net") : found;
}

}   // namespace

int unused_tcp_port()
{
    return unused_tcp_ports(1).front();
}

Ser2netProcess::~Ser2netProcess()
{
    stop();
}

bool Ser2netProcess::start(const std::vector<std::string>& devices, const fs::path& directory,
                           std::string& why)
{
    const fs::path program = ser2net_program();
    if (program.empty()) {
        why = "ser2net is not installed (Debian's package ser2net)";
        return false;
    }
    const fs::path config = directory / "ser2net.yaml";
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        // Another test may take a chosen port before ser2net does: then it
        // exits, and the next try takes other ports.
        ports_ = unused_tcp_ports(devices.size());
        std::ofstream yaml(config);
        for (std::size_t i = 0; i < devices.size(); ++i)
            yaml << "connection: &device" << i << "\n"
                 << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << ports_[i] << "\n"
                 << "  connector: serialdev," << devices[i] << ",115200e81,local\n"
                 << "  options:\n"
                 << "    chardelay: false\n";
        yaml.close();
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int err =
            open((directory / "ser2net.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        child_ = ChildProcess(
            {program.string(), "-n", "-c", config.string(), "-P", (directory / "ser2net.pid").string()},
            this_environment(), directory, {in, err, err}, {.ahead_by = kTimedLead});
        close(in);
        close(err);
        const Clock::time_point deadline = Clock::now() + kStartWait;
        std::size_t up = 0;
        while (up < ports_.size() && Clock::now() < deadline && !child_.wait_until(Clock::now())) {
            if (listening(ports_[up]))
                ++up;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (up == ports_.size() && child_.running())
            return true;
        stop();
    }
    why = "ser2net did not take connections; see " + (directory / "ser2net.err").string();
    return false;
}

std::string Ser2netProcess::url(std::size_t i) const
{
    return "rfc2217://127.0.0.1:" + std::to_string(ports_.at(i));
}

int Ser2netProcess::hold(std::size_t i, std::string& why) const
{
    const sockaddr_in address = loopback(ports_.at(i));
    // ser2net greets a client once it has opened the device for it. While it
    // still closes an earlier client's session, it turns the holder away:
    // then the holder tries again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(holder);
            why = "ser2net stopped taking connections";
            return -1;
        }
        pollfd greeting{holder, POLLIN, 0};
        char first[64] = {};
        const ssize_t got = poll(&greeting, 1, 5000) > 0 ? recv(holder, first, sizeof first - 1, MSG_PEEK) : 0;
        if (got > 0 && std::string(first, static_cast<std::size_t>(got)).find("in use") == std::string::npos)
            return holder;
        close(holder);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "ser2net never let the first client hold the port";
    return -1;
}

void Ser2netProcess::stop()
{
    if (child_.running() && !child_.stop(SIGTERM, Clock::now() + kStopWait))
        child_.kill_and_reap(SIGKILL);
}
