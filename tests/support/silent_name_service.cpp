// Runs a program where the name service never answers, as on a network
// whose DNS server has gone quiet:
//   silent_name_service <program> [arguments...]
// In a mount and network namespace of its own, /etc/resolv.conf names
// 127.0.0.1, whose port 53 takes every query and answers none; only
// loopback is up there. Exits 77 where the system gives no such namespace.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kNoNamespace = 77;

bool write_file(const std::string& path, const char* text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::size_t length = std::strlen(text);
    const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return written;
}

// Root may make the namespaces at once; another user first becomes root
// of a user namespace of its own, where that is allowed.
bool enter_namespaces()
{
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) == 0)
        return true;
    const std::string uid = "0 " + std::to_string(getuid()) + " 1\n";
    const std::string gid = "0 " + std::to_string(getgid()) + " 1\n";
    return unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) == 0 &&
           write_file("/proc/self/setgroups", "deny\n") && write_file("/proc/self/uid_map", uid.c_str()) &&
           write_file("/proc/self/gid_map", gid.c_str());
}

// The file in place of target for this namespace; the file itself is gone
// once mounted.
bool mount_over(const char* target, const char* text)
{
    char directory[] = "/tmp/silent-name-service-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        return false;
    const std::string file = std::string(directory) + "/file";
    const bool mounted =
        write_file(file, text) && mount(file.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
    unlink(file.c_str());
    rmdir(directory);
    return mounted;
}

bool loopback_up()
{
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", sizeof request.ifr_name - 1);
    bool up = probe >= 0 && ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(probe, SIOCSIFFLAGS, &request) == 0;
    if (probe >= 0)
        close(probe);
    return up;
}

// A name server that takes every query and answers none: a bound UDP
// socket that nobody reads, kept open by the program.
bool silent_name_server()
{
    const int server = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return server >= 0 && bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: silent_name_service <program> [arguments...]\n", stderr);
        return 2;
    }
    // The mounts stay in this namespace: "/" is private from here on.
    if (!enter_namespaces() || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !mount_over("/etc/resolv.conf", "nameserver 127.0.0.1\n") || !loopback_up() || !silent_name_server()) {
        std::fprintf(stderr, "silent_name_service: no namespace of its own here (%s)\n", std::strerror(errno));
        return kNoNamespace;
    }
    // A system that looks up host names in files only would never ask the
    // name service; a missing file gives glibc's default, which asks it.
    mount_over("/etc/nsswitch.conf", "hosts: files dns\n");
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "silent_name_service: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
