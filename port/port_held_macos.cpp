// Another process's open descriptors, as libproc lists them: for each
// process its descriptors, and for each vnode descriptor the file's stat.
// A process's state comes from the kernel's process table (sysctl).

#include "port/port_held.h"

#include <cerrno>
#include <csignal>

#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/stat.h>
#include <sys/sysctl.h>
#include <unistd.h>

namespace {

// Fixed lists: a process beyond the first kMaxProcesses, or a descriptor
// beyond a process's first kMaxDescriptors, is not seen.
constexpr int kMaxProcesses = 8192;
constexpr int kMaxDescriptors = 4096;
pid_t processes[kMaxProcesses];
proc_fdinfo descriptors[kMaxDescriptors];

bool process_has_open(pid_t pid, dev_t device)
{
    const int bytes =
        proc_pidinfo(pid, PROC_PIDLISTFDS, 0, descriptors, static_cast<int>(sizeof descriptors));
    if (bytes <= 0)
        return false;   // gone, or another user's
    const int count = bytes / static_cast<int>(PROC_PIDLISTFD_SIZE);
    for (int i = 0; i < count; ++i) {
        if (descriptors[i].proc_fdtype != PROX_FDTYPE_VNODE)
            continue;
        vnode_fdinfowithpath file{};
        if (proc_pidfdinfo(pid, descriptors[i].proc_fd, PROC_PIDFDVNODEPATHINFO, &file,
                           static_cast<int>(sizeof file)) != static_cast<int>(sizeof file))
            continue;
        const vinfo_stat& info = file.pvip.vip_vi.vi_stat;
        if (S_ISCHR(info.vst_mode) && info.vst_rdev == static_cast<decltype(info.vst_rdev)>(device))
            return true;
    }
    return false;
}

}   // namespace

bool device_open_elsewhere(dev_t device)
{
    const int bytes = proc_listpids(PROC_ALL_PIDS, 0, processes, static_cast<int>(sizeof processes));
    if (bytes <= 0)
        return false;
    const int count = bytes / static_cast<int>(sizeof(pid_t));
    const pid_t self = getpid();
    for (int i = 0; i < count; ++i)
        if (processes[i] > 0 && processes[i] != self && process_has_open(processes[i], device))
            return true;
    return false;
}

bool process_running(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    int query[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
    kinfo_proc entry{};
    size_t size = sizeof entry;
    if (sysctl(query, 4, &entry, &size, nullptr, 0) != 0 || size != sizeof entry)
        return true;
    return entry.kp_proc.p_stat != SZOMB;
}
