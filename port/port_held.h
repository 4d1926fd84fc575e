#pragma once

// How the POSIX serial port layer tells that another program holds a port:
// its lock files, and the operating system's own view of every process's
// open files. Internal to the port layer.

#include <cstddef>

#include <sys/types.h>

// True when another process has the character device open
// (port_held_linux.cpp, port_held_macos.cpp). Processes the caller may not
// inspect (another user's, for a caller who is not root) are not seen.
bool device_open_elsewhere(dev_t device);

// True while the process runs: one that has ended but is not yet reaped by
// its parent (a zombie) holds no files, so the locks it names are stale.
// Another user's process counts as running.
bool process_running(pid_t pid);

// How many ports' lock files a process keeps for removal at its end, in
// every lock directory.
constexpr std::size_t kLockedPortsMax = 4;

// Takes the lock files of the device in each lock directory that exists and
// is writable. False, with none taken, when a running process holds one of
// the names another program may have locked the device under: the name
// given and the device it leads to, each as ser2net writes it (the whole
// path below /dev, "/" as "_") and by its last part alone. A
// stale one that this user may not remove is passed over with a line that
// says so. Once the locks of kLockedPortsMax ports are held, a further
// device gets none and is used without, as where no directory is writable;
// a device taken again by this process counts once.
bool take_lock_files(const char* device_path);

// Removes the lock files taken; safe in a signal handler.
void release_lock_files();
