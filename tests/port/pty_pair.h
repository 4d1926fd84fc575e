#pragma once

// A pseudo-terminal pair standing in for a USB-serial adapter: the port layer
// opens the terminal side by its path, and the test plays the device on the
// controlling side.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "port/port.h"
#include "port/port_held.h"

struct PtyPair {
    int device = -1;         // the controlling side: what the device sends and receives
    std::string port_path;   // the terminal side, for port_open
};

inline PtyPair open_pty_pair()
{
    PtyPair pair;
    pair.device = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (pair.device < 0 || grantpt(pair.device) != 0 || unlockpt(pair.device) != 0)
        return pair;
    char path[128];
    if (ptsname_r(pair.device, path, sizeof path) == 0)
        pair.port_path = path;
    return pair;
}

// The lock file a program takes for the terminal: in the first lock
// directory there is, named after the path below /dev; empty where there is none.
inline std::string lock_file_of(const std::string& terminal)
{
    for (const char* directory : {"/var/lock", "/run/lock"}) {
        struct stat place {};
        if (stat(directory, &place) == 0 && S_ISDIR(place.st_mode) && access(directory, W_OK) == 0) {
            std::string name = terminal.substr(std::string("/dev/").size());
            for (char& c : name)
                if (c == '/')
                    c = '_';
            return std::string(directory) + "/LCK.." + name;
        }
    }
    return "";
}

// Writes a lock file as another program does, naming the process given.
inline bool write_lock_file(const std::string& lock_path, pid_t owner)
{
    FILE* file = std::fopen(lock_path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "%10ld\n", static_cast<long>(owner));
    return std::fclose(file) == 0;
}

// Writes every byte, waiting while the pair's buffer is full.
inline void device_write(int device, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(device, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else {
            pollfd writable{device, POLLOUT, 0};
            ASSERT_GT(poll(&writable, 1, 2000), 0) << "the port side stopped reading";
        }
    }
}

// What the device receives within the time given, up to limit bytes.
inline std::vector<std::uint8_t> device_read(int device, std::size_t limit, int milliseconds)
{
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (bytes.size() < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{device, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t chunk[4096];
        const ssize_t got = read(device, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

// Closes a port the test opened and removes its lock files, as the end of a
// run does: a later pseudo-terminal that gets the same number must not look
// held by this process to the programs the tests start.
inline void close_port(PortHandle port)
{
    close(static_cast<int>(port));
    release_lock_files();
}

// A port opened on a fresh pair, set to the boot loader's line.
class PortOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        pair = open_pty_pair();
        ASSERT_GE(pair.device, 0);
        ASSERT_FALSE(pair.port_path.empty());
        PortFailure failure = PortFailure::none;
        port = port_open(pair.port_path.c_str(), failure);
        ASSERT_EQ(failure, PortFailure::none);
        ASSERT_NE(port, kInvalidPort);
        ASSERT_TRUE(port_set_line(port, 115200));
    }

    void TearDown() override
    {
        if (port != kInvalidPort)
            close_port(port);
        if (pair.device >= 0)
            close(pair.device);
    }

    // Closes the device side: the adapter is unplugged.
    void unplug()
    {
        close(pair.device);
        pair.device = -1;
    }

    PtyPair pair;
    PortHandle port = kInvalidPort;
};
