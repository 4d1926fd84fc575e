// UUCP-style lock files: "LCK..ttyUSB0" in /var/lock or /run/lock, holding
// the owner's process ID as ten decimal digits and a line feed. Terminal
// programs and modem managers that use them look for them before they open
// a port, and take one over only when the process it names is gone.

#include "port/port_held.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// On most Linux systems one is a link to the other: each directory counts once.
constexpr const char* kLockDirectories[] = {"/var/lock", "/run/lock"};
constexpr std::size_t kDirectoryCount = sizeof kLockDirectories / sizeof kLockDirectories[0];
constexpr std::size_t kLockPathSize = PATH_MAX + 32;

// The lock files this process has taken, removed at its end. A run opens one
// port; a process that opens more, as the tests do, has room for a few, and
// past that its further ports are used without lock files.
constexpr std::size_t kTakenMax = kLockedPortsMax * kDirectoryCount;
char taken[kTakenMax][kLockPathSize];
volatile sig_atomic_t taken_count = 0;

bool recorded(const char* lock_path)
{
    for (sig_atomic_t i = 0; i < taken_count; ++i)
        if (std::strcmp(taken[i], lock_path) == 0)
            return true;
    return false;
}

// Signal-safe: unlink is a plain system call.
void release_from(sig_atomic_t first)
{
    for (sig_atomic_t i = first; i < taken_count; ++i)
        unlink(taken[i]);
    taken_count = first;
}

// A lock file's name for a device path as ser2net writes it: the path
// below /dev, or the whole path elsewhere, with each "/" as "_" ("pts/3" is
// "pts_3", "/tmp/link" is "_tmp_link").
bool path_lock_name(const char* path, char* out, std::size_t size)
{
    const char* name = std::strncmp(path, "/dev/", 5) == 0 ? path + 5 : path;
    const int length = std::snprintf(out, size, "%s", name);
    if (length <= 0 || static_cast<std::size_t>(length) >= size)
        return false;
    for (char* c = out; *c != '\0'; ++c)
        if (*c == '/')
            *c = '_';
    return true;
}

// The same by the path's last part alone, as the older UUCP programs write it.
bool last_part_lock_name(const char* path, char* out, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    const int length = std::snprintf(out, size, "%s", name);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

// The names under which a program may have locked the device: first this
// process's own, the device's path below /dev with symbolic links followed
// (a /dev/serial/by-id name locks its ttyUSB device); then each form of the
// resolved path and of the name given, without repeats. None when the name
// leads nowhere.
constexpr std::size_t kLockNamesMax = 5;
using LockName = char[PATH_MAX];

std::size_t lock_names(const char* device_path, LockName (&names)[kLockNamesMax])
{
    char real[PATH_MAX];
    if (realpath(device_path, real) == nullptr)
        return 0;
    std::size_t count = 0;
    const auto add = [&](bool (*form)(const char*, char*, std::size_t), const char* path) {
        if (!form(path, names[count], sizeof names[count]))
            return;
        for (std::size_t i = 0; i < count; ++i)
            if (std::strcmp(names[i], names[count]) == 0)
                return;
        ++count;
    };
    add(std::strncmp(real, "/dev/", 5) == 0 ? path_lock_name : last_part_lock_name, real);
    if (count == 0)
        return 0;
    add(path_lock_name, real);
    add(last_part_lock_name, real);
    add(path_lock_name, device_path);
    add(last_part_lock_name, device_path);
    return count;
}

// The process ID a lock file names: text, or in the oldest form a binary int;
// 0 when it names none.
pid_t lock_owner(int file)
{
    char text[32] = {};
    const ssize_t got = read(file, text, sizeof text - 1);
    if (got <= 0)
        return 0;
    const char* cursor = text;
    while (*cursor == ' ')
        ++cursor;
    if (*cursor >= '0' && *cursor <= '9')
        return static_cast<pid_t>(std::strtol(cursor, nullptr, 10));
    int binary = 0;
    if (got == sizeof binary)
        std::memcpy(&binary, text, sizeof binary);
    return static_cast<pid_t>(binary);
}

enum class LockState { free, held, stale_kept };

// A lock is held while the process it names runs; one that names this
// process was left by an earlier one that had the same ID, and one whose
// process has ended but is not yet reaped (under an init that never reaps)
// holds nothing either. A stale one is
// removed, unless this user may not: another user's, in a sticky directory.
LockState judge_lock(const char* lock_path, pid_t& owner)
{
    const int file = open(lock_path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
        return errno == ENOENT ? LockState::free : LockState::held;   // unreadable: another's to judge
    owner = lock_owner(file);
    close(file);
    if (owner > 0 && owner != getpid() && process_running(owner))
        return LockState::held;
    return unlink(lock_path) == 0 || errno == ENOENT ? LockState::free : LockState::stale_kept;
}

// The process is gone, so nobody holds the port; but the file stays, and
// with it a lock of this run's own in that directory. Other programs judge
// it stale as well.
void report_stale_lock(const char* lock_path, pid_t owner)
{
    std::fprintf(stderr,
                 "%s is a stale lock file (process %ld has ended) that this user may not remove; the port is "
                 "used without one. \"sudo rm %s\" removes it.\n",
                 lock_path, static_cast<long>(owner), lock_path);
}

// Written whole under a name of this process's own, then linked to the lock
// name, so that nobody ever reads a lock file without its process ID.
bool create_lock(const char* directory, const char* lock_path)
{
    char temporary[kLockPathSize];
    std::snprintf(temporary, sizeof temporary, "%s/LTMP.%ld", directory, static_cast<long>(getpid()));
    unlink(temporary);
    const int file = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0)
        return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    const bool written =
        fchmod(file, 0644) == 0 && write(file, text, static_cast<std::size_t>(length)) == length;
    const bool closed = close(file) == 0;
    const bool linked = written && closed && link(temporary, lock_path) == 0;
    const int link_error = errno;
    unlink(temporary);
    errno = link_error;
    return linked;
}

}   // namespace

bool take_lock_files(const char* device_path)
{
    LockName names[kLockNamesMax];
    const std::size_t name_count = lock_names(device_path, names);
    if (name_count == 0)
        return true;
    struct stat seen[kDirectoryCount] = {};
    std::size_t seen_count = 0;
    // A port found held gives back only the locks of this call: those of
    // ports opened before stay theirs.
    const sig_atomic_t first = taken_count;
    for (const char* directory : kLockDirectories) {
        struct stat place {};
        if (stat(directory, &place) != 0 || !S_ISDIR(place.st_mode))
            continue;
        bool again = false;
        for (std::size_t i = 0; i < seen_count; ++i)
            again = again || (seen[i].st_dev == place.st_dev && seen[i].st_ino == place.st_ino);
        if (again)
            continue;
        seen[seen_count++] = place;
        char lock_paths[kLockNamesMax][kLockPathSize];
        bool own_kept = false;
        for (std::size_t n = 0; n < name_count; ++n) {
            if (std::snprintf(lock_paths[n], sizeof lock_paths[n], "%s/LCK..%s", directory, names[n]) >=
                static_cast<int>(sizeof lock_paths[n])) {
                own_kept = own_kept || n == 0;
                continue;
            }
            pid_t owner = 0;
            const LockState state = judge_lock(lock_paths[n], owner);
            if (state == LockState::held) {
                release_from(first);
                return false;
            }
            if (state == LockState::stale_kept) {
                report_stale_lock(lock_paths[n], owner);
                own_kept = own_kept || n == 0;
            }
        }
        if (own_kept)
            continue;
        const char* lock_path = lock_paths[0];
        // A port opened again keeps its place in the record; a lock that
        // could not be removed at the end is not made.
        const bool again_taken = recorded(lock_path);
        if (access(directory, W_OK) != 0 || (!again_taken && taken_count == kTakenMax))
            continue;
        if (!create_lock(directory, lock_path)) {
            // Another program took it first.
            if (errno == EEXIST) {
                release_from(first);
                return false;
            }
            continue;
        }
        if (!again_taken) {
            std::memcpy(taken[taken_count], lock_path, sizeof taken[taken_count]);
            taken_count = taken_count + 1;   // after the copy: a signal may come at any time
        }
    }
    return true;
}

void release_lock_files()
{
    release_from(0);
}
