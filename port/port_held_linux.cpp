// Another process's open descriptors, as /proc shows them: each entry of
// /proc/<pid>/fd stands for the file it has open, so stat gives the device.
// A process's state is the letter after its name in /proc/<pid>/stat.

#include "port/port_held.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool process_has_open(const char* pid, dev_t device)
{
    char path[sizeof "/proc//fd" + sizeof(dirent::d_name)];
    std::snprintf(path, sizeof path, "/proc/%s/fd", pid);
    DIR* descriptors = opendir(path);
    if (descriptors == nullptr)
        return false;   // gone, or another user's
    bool found = false;
    while (const dirent* entry = readdir(descriptors)) {
        struct stat file {};
        if (entry->d_name[0] != '.' && fstatat(dirfd(descriptors), entry->d_name, &file, 0) == 0 &&
            S_ISCHR(file.st_mode) && file.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

}   // namespace

bool device_open_elsewhere(dev_t device)
{
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return false;
    const long self = getpid();
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        // Each process is a directory named by its ID.
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && pid != self && process_has_open(entry->d_name, device)) {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

bool process_running(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return true;   // no /proc to tell: it exists
    // "<pid> (<name>) <state> ...": the name may hold ")" itself, so the last one ends it.
    char text[512] = {};
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    const char* name_end = got > 0 ? std::strrchr(text, ')') : nullptr;
    if (name_end == nullptr || name_end[1] != ' ')
        return true;
    const char state = name_end[2];
    return state != 'Z' && state != 'X';
}
