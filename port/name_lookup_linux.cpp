// Host names looked up with glibc's getaddrinfo_a, which resolves on a
// thread of its own while this one waits in gai_suspend up to the deadline.

#include "port/name_lookup.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <netdb.h>

#include "port/socket.h"

namespace {

// A lookup given up on may still be running, and the resolver keeps using
// its record until it ends: each lookup has a record of its own, never
// reused while it runs.
struct Lookup {
    gaicb request;
    addrinfo hints;
    char host[256];
    char port[8];
    bool started;
};

constexpr int kLookups = 4;
Lookup lookups[kLookups];

Lookup* free_lookup()
{
    for (Lookup& lookup : lookups) {
        if (lookup.started && gai_error(&lookup.request) == EAI_INPROGRESS)
            continue;
        if (lookup.started && lookup.request.ar_result != nullptr)
            freeaddrinfo(lookup.request.ar_result);   // arrived after the run gave up on it
        lookup = Lookup{};
        return &lookup;
    }
    return nullptr;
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
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->request.ar_name = lookup->host;
    lookup->request.ar_service = lookup->port;
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return NameLookup::no_answer;
    lookup->started = true;
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const std::uint64_t now = socket_clock_ms();
        if (now >= deadline_ms) {
            // Done after all at the last moment, or given up on.
            if (gai_cancel(&lookup->request) != EAI_ALLDONE)
                return NameLookup::no_answer;
            break;
        }
        const std::uint64_t left = deadline_ms - now;
        const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000 * 1000000)};
        const gaicb* waited[1] = {&lookup->request};
        gai_suspend(waited, 1, &wait);   // returns early on a signal or the end, checked above
    }
    const int error = gai_error(&lookup->request);
    if (error == 0) {
        addresses = lookup->request.ar_result;
        lookup->request.ar_result = nullptr;
        return NameLookup::found;
    }
    // EAI_AGAIN: the name servers did not answer, or only with a temporary failure.
    return error == EAI_AGAIN ? NameLookup::no_answer : NameLookup::unknown;
}
