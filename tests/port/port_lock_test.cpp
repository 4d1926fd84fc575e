// Which lock files of other programs hold a port: those of a process that
// still runs, under any name another program locks the device by.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/wait.h>

#include "tests/port/pty_pair.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/ser2net_process.h"

namespace fs = std::filesystem;

// A killed run that its parent has not reaped yet (a zombie, and under an
// init that never reaps it stays one) holds no files: its lock is stale.
TEST(PortLockFiles, ALockNamingAnEndedButUnreapedProcessIsStale)
{
    release_lock_files();
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const std::string lock = lock_file_of(pair.port_path);
    if (lock.empty())
        GTEST_SKIP() << "no writable lock directory";
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);   // ended, not reaped
    ASSERT_TRUE(write_lock_file(lock, ended));

    PortFailure failure = PortFailure::none;
    const PortHandle port = port_open(pair.port_path.c_str(), failure);
    EXPECT_EQ(failure, PortFailure::none);
    if (port != kInvalidPort)
        close_port(port);
    waitpid(ended, nullptr, 0);
    unlink(lock.c_str());
    close(pair.device);
}

namespace {

// ser2net's lock file, in the first lock directory there is: its name is
// the whole path it was given, below /dev or not.
fs::path ser2net_lock(const std::string& path)
{
    std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
    for (char& c : name)
        if (c == '/')
            c = '_';
    for (const char* directory : {"/var/lock", "/run/lock"})
        if (fs::is_directory(directory))
            return fs::path(directory) / ("LCK.." + name);
    return {};
}

}   // namespace

// ser2net given a /dev/serial/by-id link holds the device for a client under
// the link's name: a run given the same link finds that lock, and not only
// the one under the device's name. (The operating system's list of open
// files shows the device too, but only to a user who may read ser2net's.)
TEST(PortLockFiles, Ser2netsLockUnderTheLinkNameGivenHoldsThePort)
{
    const ScratchDir scratch("vantrel-lock-ser2net");
    const PtyPair pair = open_pty_pair();
    ASSERT_FALSE(pair.port_path.empty());
    const fs::path link = scratch.path() / "usb-STM32_adapter-if00-port0";
    fs::create_symlink(pair.port_path, link);
    const fs::path lock = ser2net_lock(link.string());
    if (lock.empty())
        GTEST_SKIP() << "no lock directory";

    Ser2netProcess ser2net;
    std::string why;
    if (!ser2net.start({link.string()}, scratch.path(), why))
        GTEST_SKIP() << why;
    const int holder = ser2net.hold(0, why);
    ASSERT_GE(holder, 0) << why;
    ASSERT_TRUE(fs::exists(lock)) << "ser2net holds the device without the lock " << lock;

    release_lock_files();
    EXPECT_FALSE(take_lock_files(link.c_str())) << "ser2net's lock " << lock << " was missed";
    release_lock_files();
    close(holder);
    ser2net.stop();
    close(pair.device);
}
