// The settings-file search on Linux and macOS: the directory that holds the
// executable, then each directory of PATH in order, the way a shell looks for
// a command.

#include "front/settings_search.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

// The directory of the running executable, with links resolved, or false.
bool executable_directory(char (&directory)[PATH_MAX])
{
#if defined(__APPLE__)
    char link[PATH_MAX];
    std::uint32_t link_size = sizeof link;
    if (_NSGetExecutablePath(link, &link_size) != 0 || realpath(link, directory) == nullptr)
        return false;
#else
    const ssize_t length = readlink("/proc/self/exe", directory, sizeof directory);
    // A result that fills the buffer may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof directory)
        return false;
    directory[length] = '\0';
#endif
    char* last_slash = std::strrchr(directory, '/');
    if (last_slash == nullptr)
        return false;
    // The root directory keeps its slash.
    last_slash[last_slash == directory ? 1 : 0] = '\0';
    return true;
}

// Writes directory/name to out when the whole path fits in size and names a
// regular file that can be read.
bool try_candidate(const char* directory, std::size_t directory_length, const char* name, char* out,
                   std::size_t size)
{
    const bool has_slash = directory_length > 0 && directory[directory_length - 1] == '/';
    char path[PATH_MAX];
    const int length = std::snprintf(path, sizeof path, "%.*s%s%s", static_cast<int>(directory_length),
                                     directory, has_slash ? "" : "/", name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path ||
        static_cast<std::size_t>(length) >= size)
        return false;
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) || access(path, R_OK) != 0)
        return false;
    std::memcpy(out, path, static_cast<std::size_t>(length) + 1);
    return true;
}

}   // namespace

FILE* open_regular_file(const char* path)
{
    // Opened without blocking and then looked at, rather than looked at by
    // name first: opening a FIFO for reading waits for a writer, and the file
    // checked must be the one read. A regular file ignores O_NONBLOCK.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    FILE* stream = nullptr;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        stream = fdopen(descriptor, kReadTextMode);
    if (stream == nullptr)
        close(descriptor);
    return stream;
}

bool names_regular_file(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool names_character_device(const char* path)
{
    // By name: opening a terminal may wait for its carrier, and opening a
    // serial port drives its modem lines.
    struct stat status {};
    return stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

bool search_settings_path(const char* name, char* out, std::size_t size)
{
    if (name == nullptr || name[0] == '\0' || out == nullptr || size == 0)
        return false;

    char directory[PATH_MAX];
    if (executable_directory(directory) && try_candidate(directory, std::strlen(directory), name, out, size))
        return true;

    const char* entry = std::getenv("PATH");
    if (entry == nullptr)
        return false;
    char working_directory[PATH_MAX];
    for (;;) {
        const char* end = std::strchr(entry, ':');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        // An empty entry stands for the working directory, as it does for the shell.
        const bool found = length > 0 ? try_candidate(entry, length, name, out, size)
                                      : getcwd(working_directory, sizeof working_directory) != nullptr &&
                                            try_candidate(working_directory, std::strlen(working_directory),
                                                          name, out, size);
        if (found)
            return true;
        if (end == nullptr)
            return false;
        entry = end + 1;
    }
}
