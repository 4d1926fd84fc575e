// Another process's open descriptors, as /proc shows them: each entry of
// /proc/<pid>/fd stands for the file it has open, so stat gives the device.

#include "port/port_held.h"

#include <cstdio>
#include <cstdlib>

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
