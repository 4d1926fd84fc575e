// Host names looked up on a thread of its own, where the system has no
// asynchronous resolver (macOS): getaddrinfo runs there, and this thread
// waits for its end on a pipe, up to the deadline.

#include "port/name_lookup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "port/socket.h"

namespace {

// A lookup given up on may still be running, and its thread keeps using
// its record until it ends: each lookup has a record of its own, never
// reused while it runs.
struct Lookup {
    char host[256];
    char port[8];
    addrinfo* result;
    int error;
    bool has_pipe;
    int done[2];   // the thread writes one byte when it ends
    std::atomic<bool> running;
};

constexpr int kLookups = 4;
Lookup lookups[kLookups];

void* look_up(void* record)
{
    Lookup& lookup = *static_cast<Lookup*>(record);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    lookup.error = getaddrinfo(lookup.host, lookup.port, &hints, &lookup.result);
    const char end = 1;
    if (write(lookup.done[1], &end, 1) != 1) {
        // The pipe has room for the one byte; the waiter's timeout covers the rest.
    }
    lookup.running = false;
    return nullptr;
}

bool make_pipe(int fds[2])
{
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

Lookup* free_lookup()
{
    for (Lookup& lookup : lookups) {
        if (lookup.running)
            continue;
        if (lookup.result != nullptr)
            freeaddrinfo(lookup.result);   // arrived after the run gave up on it
        lookup.result = nullptr;
        if (!lookup.has_pipe) {
            if (!make_pipe(lookup.done))
                return nullptr;
            lookup.has_pipe = true;
        }
        char stale = 0;
        const int flags = fcntl(lookup.done[0], F_GETFL);
        fcntl(lookup.done[0], F_SETFL, flags | O_NONBLOCK);
        while (read(lookup.done[0], &stale, 1) == 1) {
        }
        fcntl(lookup.done[0], F_SETFL, flags);
        return &lookup;
    }
    return nullptr;
}

// The thread takes no stop signal: those belong to the thread that holds the port.
bool start_thread(Lookup& lookup)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    lookup.running = true;
    const bool started = pthread_create(&thread, nullptr, look_up, &lookup) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        lookup.running = false;
        return false;
    }
    pthread_detach(thread);
    return true;
}

}   // namespace

NameLookup name_lookup(const char* host, const char* port, std::uint64_t deadline_ms, addrinfo*& addresses)
{
    addresses = nullptr;
    Lookup* lookup = free_lookup();
    if (lookup == nullptr || std::strlen(host) >= sizeof lookup->host || std::strlen(port) >= sizeof lookup->port)
        return NameLookup::no_answer;
    std::strcpy(lookup->host, host);
    std::strcpy(lookup->port, port);
    lookup->error = 0;
    if (!start_thread(*lookup))
        return NameLookup::no_answer;
    for (;;) {
        const std::uint64_t now = socket_clock_ms();
        const std::uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
        pollfd entry{lookup->done[0], POLLIN, 0};
        const int ready = poll(&entry, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready > 0)
            break;
        if (ready == 0 || errno != EINTR)
            return NameLookup::no_answer;
    }
    char end = 0;
    if (read(lookup->done[0], &end, 1) != 1)
        return NameLookup::no_answer;
    while (lookup->running) {
        // The thread is between its byte and its last step.
    }
    if (lookup->error == 0) {
        addresses = lookup->result;
        lookup->result = nullptr;
        return NameLookup::found;
    }
    // EAI_AGAIN: the name servers did not answer, or only with a temporary failure.
    return lookup->error == EAI_AGAIN ? NameLookup::no_answer : NameLookup::unknown;
}
