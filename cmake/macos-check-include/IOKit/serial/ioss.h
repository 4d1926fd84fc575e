// Stands in for the macOS SDK's <IOKit/serial/ioss.h> in the macOS compile
// check (cmake/check-macos.sh), whose toolchain carries Darwin's libc and
// libc++ headers but not the IOKit framework. It defines only what the serial
// port layer uses, exactly as the SDK does; a real macOS build uses the SDK's.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

// Sets any bit rate on a serial device, past the termios rate codes.
#define IOSSIOSPEED _IOW('T', 2, speed_t)
