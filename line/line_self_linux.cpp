#include "line/line_self.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

struct Watched {
    int fd;
    ByteWatcher watcher;
};
Watched watched;

ssize_t write_watched(void* cookie, const char* data, std::size_t size)
{
    const Watched& target = *static_cast<Watched*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = write(target.fd, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    target.watcher(data, size);
    // The text counts as written either way, as it would on a closed stderr.
    return static_cast<ssize_t>(size);
}

}   // namespace

bool own_executable(char* out, std::size_t size)
{
    const ssize_t length = readlink("/proc/self/exe", out, size - 1);
    if (length <= 0)
        return false;
    out[length] = '\0';
    return true;
}

FILE* open_watched_stream(int fd, ByteWatcher watcher)
{
    watched = {fd, watcher};
    cookie_io_functions_t functions{};
    functions.write = write_watched;
    FILE* stream = fopencookie(&watched, "w", functions);
    if (stream != nullptr)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void end_with_parent(pid_t parent)
{
    // The signal survives exec; the parent may have gone before it was set.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
}
