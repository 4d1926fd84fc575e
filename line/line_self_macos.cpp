#include "line/line_self.h"

#include <cerrno>
#include <cstdint>
#include <mach-o/dyld.h>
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
