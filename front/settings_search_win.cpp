// The settings-file search on Windows: SearchPathA's standard order, which
// starts in the directory of the executable and ends with PATH.

#include "front/settings_search.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool search_settings_path(const char* name, char* out, std::size_t size)
{
    const DWORD length = SearchPathA(nullptr, name, nullptr, static_cast<DWORD>(size), out, nullptr);
    // A result of size or more is the buffer length the path would need: it did not fit.
    return length != 0 && length < size;
}

FILE* open_regular_file(const char* path)
{
    // Windows has no FIFOs in the file system (named pipes live under
    // \\.\pipe\), and opening a directory fails: only a file opens here.
    return std::fopen(path, kReadTextMode);
}

bool names_regular_file(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool names_character_device(const char* path)
{
    // Opened for no access at all, which reads nothing from a console or a
    // device; GetFileType then tells a device from a file.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool device = GetFileType(handle) == FILE_TYPE_CHAR;
    CloseHandle(handle);
    return device;
}
