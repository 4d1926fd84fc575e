#include "line/line_system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "line/error_line.h"
#include "line/line_self.h"

namespace {

int fd_of(LineFile file)
{
    return static_cast<int>(file);
}

// The signals a user or a script stops a run with, as the port layer catches them.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

volatile sig_atomic_t stop_signal = 0;
int stop_pipe[2] = {-1, -1};   // turns readable at a stop, for read_children's poll

void on_stop(int number)
{
    stop_signal = number;
    const char byte = 1;
    const ssize_t ignored = write(stop_pipe[1], &byte, 1);
    static_cast<void>(ignored);
}

bool write_all(int fd, const char* text, std::size_t size)
{
    while (size != 0) {
        const ssize_t count = write(fd, text, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        text += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// pipe2 is not everywhere: the flags are set after.
bool make_pipe(int fds[2], bool nonblocking)
{
    if (pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        if (nonblocking)
            fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

}   // namespace

LineFile open_log(const char* path)
{
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
}

bool append_line(LineFile file, const char* text, std::size_t size)
{
    // One write: with O_APPEND the system puts it at the end whole.
    ssize_t count = -1;
    do
        count = write(fd_of(file), text, size);
    while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(size);
}

LineFile lock_counter(const char* path)
{
    const int fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return kNoFile;
    int locked = -1;
    do
        locked = flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(fd);
        return kNoFile;
    }
    return fd;
}

std::size_t read_counter(LineFile file, char* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(fd_of(file), out + done, size - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

bool rewrite_counter(LineFile file, const char* text, std::size_t size)
{
    const int fd = fd_of(file);
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, text, size) && fsync(fd) == 0;
}

void release_counter(LineFile file)
{
    flock(fd_of(file), LOCK_UN);
    close(fd_of(file));
}

bool is_regular_file(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool is_fifo(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0 && S_ISFIFO(info.st_mode);
}

void utc_time(char out[24])
{
    const std::time_t now = std::time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    std::strftime(out, 24, "%Y-%m-%dT%H:%M:%SZ", &parts);
}

bool start_child(const char* const* argv, ChildRun& child)
{
    char executable[4096];
    if (!own_executable(executable, sizeof executable))
        return false;
    int out[2];
    int err[2];
    if (!make_pipe(out, false))
        return false;
    if (!make_pipe(err, false)) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    // A stop must reach a child that is still being started: there the
    // station's own handler would take it, and the child would run on after
    // exec. The stop signals wait, blocked, until the child has their
    // default actions back; in the parent they come once fork has returned.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int number : kStopSignals)
        sigaddset(&stops, number);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int number : kStopSignals) {
            struct sigaction current {};
            if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == on_stop) {
                current.sa_handler = SIG_DFL;
                sigaction(number, &current, nullptr);
            }
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        end_with_parent(parent);
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
            dup2(err[1], STDERR_FILENO) < 0)
            _exit(127);
        execv(executable, const_cast<char* const*>(argv));
        _exit(127);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    child = {pid, out[0], err[0]};
    return true;
}

bool read_children(ChildRun* children, std::size_t count, char* buffer, std::size_t size,
                   std::uint32_t timeout_ms, ChildOutput& output)
{
    constexpr std::size_t kMaxWatched = 2 * 16 + 1;
    pollfd watched[kMaxWatched];
    std::size_t from[kMaxWatched];
    nfds_t used = 0;
    for (std::size_t i = 0; i < count && used + 2 < kMaxWatched; ++i) {
        for (const LineFile stream : {children[i].out, children[i].err}) {
            if (stream == kNoFile)
                continue;
            from[used] = i;
            watched[used++] = {fd_of(stream), POLLIN, 0};
        }
    }
    if (stop_pipe[0] >= 0)
        watched[used++] = {stop_pipe[0], POLLIN, 0};
    if (poll(watched, used, static_cast<int>(timeout_ms)) <= 0)
        return false;
    for (nfds_t k = 0; k < used; ++k) {
        if (watched[k].revents == 0 || watched[k].fd == stop_pipe[0])
            continue;
        ChildRun& child = children[from[k]];
        const bool is_out = child.out != kNoFile && fd_of(child.out) == watched[k].fd;
        ssize_t got = -1;
        do
            got = read(watched[k].fd, buffer, size);
        while (got < 0 && errno == EINTR);
        output = {from[k], is_out ? 1 : 2, got > 0 ? static_cast<std::size_t>(got) : 0};
        if (got <= 0) {
            close(watched[k].fd);
            (is_out ? child.out : child.err) = kNoFile;
        }
        return true;
    }
    return false;
}

int wait_child(ChildRun& child)
{
    int status = 0;
    pid_t ended = -1;
    do
        ended = waitpid(static_cast<pid_t>(child.process), &status, 0);
    while (ended < 0 && errno == EINTR);
    if (ended < 0)
        return -SIGKILL;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

void catch_line_stops()
{
    if (stop_pipe[0] < 0 && !make_pipe(stop_pipe, true))
        stop_pipe[0] = stop_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (const int number : kStopSignals) {
        // A signal the caller ignores (nohup, a background job) stays ignored.
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(number, &action, nullptr);
    }
}

int line_stop_signal()
{
    return stop_signal;
}

void pass_stop(const ChildRun& child, int signal)
{
    kill(static_cast<pid_t>(child.process), signal);
}

void end_by_stop(int signal)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    sigset_t this_one;
    sigemptyset(&this_one);
    sigaddset(&this_one, signal);
    sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void keep_last_error_line()
{
    std::fflush(stderr);
    if (FILE* watched = open_watched_stream(STDERR_FILENO, note_error_bytes))
        stderr = watched;
}

void settle_error_output()
{
    std::fflush(stderr);
}
