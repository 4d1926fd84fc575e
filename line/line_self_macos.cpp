#include "line/line_self.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mach-o/dyld.h>
#include <sys/event.h>
#include <unistd.h>

namespace {

struct Watched {
    int fd;
    ByteWatcher watcher;
};
Watched watched;

int write_watched(void* cookie, const char* data, int size)
{
    const Watched& target = *static_cast<Watched*>(cookie);
    int done = 0;
    while (done < size) {
        const ssize_t count = write(target.fd, data + done, static_cast<std::size_t>(size - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<int>(count);
    }
    target.watcher(data, static_cast<std::size_t>(size));
    return size;
}

// Whether the process has ended, or ends before the queue could watch it.
bool watch_exit(int queue, pid_t process)
{
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(process), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    return kevent(queue, &change, 1, nullptr, 0, nullptr) != 0 && errno == ESRCH;
}

}   // namespace

bool own_executable(char* out, std::size_t size)
{
    std::uint32_t length = static_cast<std::uint32_t>(size);
    return _NSGetExecutablePath(out, &length) == 0;
}

FILE* open_watched_stream(int fd, ByteWatcher watcher)
{
    watched = {fd, watcher};
    FILE* stream = funopen(&watched, nullptr, write_watched, nullptr, nullptr);
    if (stream != nullptr)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void end_with_parent(pid_t parent)
{
    // No parent-death signal here, and a kqueue does not survive exec: a
    // watcher process, the child's own child, holds the queue. It ends with
    // the child, or kills the child once the parent has ended.
    const pid_t child = getpid();
    const pid_t watcher = fork();
    if (watcher != 0) {
        if (getppid() != parent)
            _exit(127);
        return;
    }
    // None of the child's descriptors: its output pipes close when it ends.
    for (int fd = getdtablesize() - 1; fd >= 0; --fd)
        close(fd);
    const int queue = kqueue();
    if (queue < 0)
        _exit(0);
    if (watch_exit(queue, child))
        _exit(0);
    if (!watch_exit(queue, parent)) {
        struct kevent ended;
        int got = -1;
        do
            got = kevent(queue, nullptr, 0, &ended, 1, nullptr);
        while (got < 0 && errno == EINTR);
        if (got == 1 && static_cast<pid_t>(ended.ident) == child)
            _exit(0);
    }
    kill(child, SIGKILL);
    _exit(0);
}
