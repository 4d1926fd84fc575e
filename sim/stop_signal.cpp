#include "sim/stop_signal.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signal_write = -1;

void on_stop_signal(int)
{
    const char byte = 1;
    // A full pipe is readable already: the stop is seen either way.
    const ssize_t ignored = write(signal_write, &byte, 1);
    static_cast<void>(ignored);
}

// A handler must never block on its pipe, and no child inherits it.
bool make_nonblocking(int fd)
{
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}   // namespace

int catch_stop_signals()
{
    int fds[2];
    if (pipe(fds) != 0 || !make_nonblocking(fds[0]) || !make_nonblocking(fds[1])) {
        return -1;
    }
    signal_write = fds[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a sleep or poll returns at once
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
        return -1;
    }
    return fds[0];
}
