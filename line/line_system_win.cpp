#include "line/line_system.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "line/error_line.h"

namespace {

HANDLE handle_of(LineFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

LineFile file_of(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<LineFile>(handle);
}

// Ctrl-C reaches every process of the console: each child has its own.
volatile LONG stop_signal = 0;

BOOL WINAPI on_console_stop(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    InterlockedExchange(&stop_signal, SIGINT);
    return TRUE;
}

// How a process that Ctrl-C ended exits.
constexpr DWORD kControlCExit = 0xC000013A;

// One argument as the C runtime's parser reads it back: in quotes where it
// holds a space, a tab or a quote, with the backslashes before a quote doubled.
void append_argument(char* line, std::size_t size, std::size_t& length, const char* argument)
{
    auto put = [&](char c) {
        if (length + 1 < size)
            line[length++] = c;
    };
    if (length != 0)
        put(' ');
    const bool quoted = argument[0] == '\0' || std::strpbrk(argument, " \t\"") != nullptr;
    if (quoted)
        put('"');
    std::size_t backslashes = 0;
    for (const char* c = argument; *c != '\0'; ++c) {
        if (*c == '\\') {
            ++backslashes;
            continue;
        }
        const std::size_t times = *c == '"' ? 2 * backslashes + 1 : backslashes;
        for (std::size_t i = 0; i < times; ++i)
            put('\\');
        backslashes = 0;
        put(*c);
    }
    for (std::size_t i = 0; i < (quoted ? 2 * backslashes : backslashes); ++i)
        put('\\');
    if (quoted)
        put('"');
    line[length] = '\0';
}

// A pipe whose read end stays here and whose write end the child inherits.
bool child_pipe(HANDLE& read_end, HANDLE& write_end)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Every child in one job that ends them all once this process has ended,
// however it ended: the last handle to the job closes with it.
HANDLE children_job()
{
    static HANDLE job = nullptr;
    if (job == nullptr) {
        job = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job != nullptr && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    return job;
}

// Standard error's copy: what the run writes there passes through a pipe
// and a thread, which hands it on to the real standard error and to
// note_error_bytes.
int original_error = -1;
HANDLE error_reader = nullptr;
HANDLE error_thread = nullptr;

DWORD WINAPI pass_error_output(void*)
{
    char chunk[4096];
    DWORD got = 0;
    const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(original_error));
    while (ReadFile(error_reader, chunk, sizeof chunk, &got, nullptr) && got != 0) {
        DWORD done = 0;
        WriteFile(out, chunk, got, &done, nullptr);
        note_error_bytes(chunk, got);
    }
    return 0;
}

}   // namespace

LineFile open_log(const char* path)
{
    return file_of(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool append_line(LineFile file, const char* text, std::size_t size)
{
    // FILE_APPEND_DATA alone: every write goes to the end, whole.
    DWORD done = 0;
    return WriteFile(handle_of(file), text, static_cast<DWORD>(size), &done, nullptr) && done == size;
}

LineFile lock_counter(const char* path)
{
    const HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return kNoFile;
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(handle);
        return kNoFile;
    }
    return file_of(handle);
}

std::size_t read_counter(LineFile file, char* out, std::size_t size)
{
    DWORD got = 0;
    if (SetFilePointer(handle_of(file), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(handle_of(file), out, static_cast<DWORD>(size), &got, nullptr))
        return 0;
    return got;
}

bool rewrite_counter(LineFile file, const char* text, std::size_t size)
{
    const HANDLE handle = handle_of(file);
    DWORD done = 0;
    return SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(handle) &&
           WriteFile(handle, text, static_cast<DWORD>(size), &done, nullptr) && done == size &&
           FlushFileBuffers(handle);
}

void release_counter(LineFile file)
{
    OVERLAPPED whole{};
    UnlockFileEx(handle_of(file), 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle_of(file));
}

bool is_regular_file(const char* path)
{
    struct _stat64 info {};
    return _stat64(path, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

bool is_fifo(const char* path)
{
    struct _stat64 info {};
    return _stat64(path, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFIFO;
}

void utc_time(char out[24])
{
    SYSTEMTIME now{};
    GetSystemTime(&now);
    std::snprintf(out, 24, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
}

bool start_child(const char* const* argv, ChildRun& child)
{
    char executable[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (length == 0 || length == sizeof executable)
        return false;
    static char command[32768];
    std::size_t used = 0;
    command[0] = '\0';
    append_argument(command, sizeof command, used, executable);
    for (const char* const* argument = argv + 1; *argument != nullptr; ++argument)
        append_argument(command, sizeof command, used, *argument);
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    if (!child_pipe(out_read, out_write))
        return false;
    if (!child_pipe(err_read, err_write)) {
        CloseHandle(out_read);
        CloseHandle(out_write);
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job. A system that refuses the job (an
    // outer job that forbids it) still runs the child.
    const bool started = CreateProcessA(executable, command, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &process);
    if (started) {
        if (const HANDLE job = children_job(); job != nullptr)
            AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
    }
    // The child's ends are the child's alone: the next child must not inherit them.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        return false;
    }
    CloseHandle(process.hThread);
    child = {reinterpret_cast<std::intptr_t>(process.hProcess), file_of(out_read), file_of(err_read)};
    return true;
}

bool read_children(ChildRun* children, std::size_t count, char* buffer, std::size_t size,
                   std::uint32_t timeout_ms, ChildOutput& output)
{
    // Pipes have no wait of their own beside others: each is looked at in
    // turn, with a short sleep while none has anything.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    do {
        for (std::size_t i = 0; i < count; ++i) {
            for (int stream = 1; stream <= 2; ++stream) {
                LineFile& file = stream == 1 ? children[i].out : children[i].err;
                if (file == kNoFile)
                    continue;
                DWORD available = 0;
                DWORD got = 0;
                const bool open = PeekNamedPipe(handle_of(file), nullptr, 0, nullptr, &available, nullptr);
                if (open && available == 0)
                    continue;
                if (open && ReadFile(handle_of(file), buffer, available < size ? available : static_cast<DWORD>(size),
                                     &got, nullptr) && got != 0) {
                    output = {i, stream, got};
                    return true;
                }
                CloseHandle(handle_of(file));
                file = kNoFile;
                output = {i, stream, 0};
                return true;
            }
        }
        if (stop_signal != 0)
            return false;
        Sleep(5);
    } while (GetTickCount64() < deadline);
    return false;
}

int wait_child(ChildRun& child)
{
    const HANDLE process = reinterpret_cast<HANDLE>(child.process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code == kControlCExit ? -SIGINT : static_cast<int>(code);
}

void catch_line_stops()
{
    SetConsoleCtrlHandler(on_console_stop, TRUE);
}

int line_stop_signal()
{
    return static_cast<int>(stop_signal);
}

void pass_stop(const ChildRun&, int) {}

void end_by_stop(int)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(kControlCExit);
}

void keep_last_error_line()
{
    HANDLE writer = nullptr;
    std::fflush(stderr);
    if (!CreatePipe(&error_reader, &writer, nullptr, 0))
        return;
    original_error = _dup(2);
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(writer), _O_WRONLY | _O_BINARY);
    if (original_error < 0 || fd < 0 || _dup2(fd, 2) != 0) {
        CloseHandle(error_reader);
        error_reader = nullptr;
        return;
    }
    _close(fd);
    error_thread = CreateThread(nullptr, 0, pass_error_output, nullptr, 0, nullptr);
    if (error_thread == nullptr)
        _dup2(original_error, 2);   // no one would read the pipe
}

void settle_error_output()
{
    std::fflush(stderr);
    if (error_thread == nullptr)
        return;
    // Standard error back on its own: the pipe's last writer closes, and the
    // thread passes on what is left, then ends.
    _dup2(original_error, 2);
    WaitForSingleObject(error_thread, INFINITE);
    CloseHandle(error_thread);
    error_thread = nullptr;
}
