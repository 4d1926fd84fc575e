// What the Linux driver is asked for. Kept apart from the other port tests
// because the kernel's terminal record cannot share a file with <termios.h>.

#if defined(__linux__)

#include <cerrno>
#include <cstdarg>

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include "tests/port/pty_pair.h"

namespace {

// The last line settings the port layer asked for. A pseudo-terminal forces
// 8 bits without parity whatever it is asked, so the frame that a real
// adapter would get is only seen here.
termios2 last_request{};
bool requested = false;
// A driver as most are: a rate it cannot make is taken without an error,
// and the record then shows the rate it put in its place (0: the rate asked).
speed_t driver_rate = 0;
// A driver that refuses the record outright.
bool driver_refuses = false;

}   // namespace

// Stands in for the C library's ioctl in this test program, recording each
// TCSETS2 on its way to the kernel.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TCSETS2) {
        last_request = *static_cast<const termios2*>(argument);
        requested = true;
        if (driver_refuses) {
            errno = EINVAL;
            return -1;
        }
    }
    const int result = static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
    if (request == TCGETS2 && result == 0 && driver_rate != 0)
        static_cast<termios2*>(argument)->c_ospeed = driver_rate;
    return result;
}

namespace {

struct RateCase {
    std::uint32_t baud;
    unsigned code;   // the standard rate's code, or BOTHER for any other rate
};

}   // namespace

TEST_F(PortOnPty, TheDriverIsAskedForTheBootLoadersFrameAtTheExactRate)
{
    const RateCase cases[] = {
        {115200, B115200}, {9600, B9600}, {4000000, B4000000}, {250000, BOTHER}, {76800, BOTHER}, {1, BOTHER},
    };
    const int fd = static_cast<int>(port);
    for (const RateCase& c : cases) {
        requested = false;
        ASSERT_TRUE(port_set_line(port, c.baud)) << c.baud;
        ASSERT_TRUE(requested);
        // 8 data bits, even parity, one stop bit, no flow control, no hang-up on
        // close; CIBAUD 0 makes the input rate the output rate.
        EXPECT_EQ(last_request.c_cflag, CS8 | PARENB | CREAD | CLOCAL | c.code) << c.baud;
        EXPECT_EQ(last_request.c_ospeed, c.baud);

        termios2 line{};
        ASSERT_EQ(ioctl(fd, TCGETS2, &line), 0);
        EXPECT_EQ(line.c_cflag & CBAUD, c.code) << c.baud;
        EXPECT_EQ(line.c_ospeed, c.baud);
    }

    // The line still carries bytes at a non-standard rate.
    ASSERT_TRUE(port_set_line(port, 250000));
    ASSERT_TRUE(port_set_timeouts(port, {0, 500, 0, 500}));
    device_write(pair.device, {0x79});
    std::uint8_t byte = 0;
    EXPECT_EQ(port_receive(port, &byte, 1), 1u);
    EXPECT_EQ(byte, 0x79);
}

namespace {

struct DriverCase {
    std::uint32_t asked;
    speed_t in_force;   // what the driver shows; 0: the rate asked
    bool refuses;
    bool taken;
};

}   // namespace

// A rate is taken when the driver puts it, or one near enough for the boot
// loader to measure, in force; otherwise the line is not the one asked for.
TEST_F(PortOnPty, ARateTheDriverRefusesOrReplacesIsNotTaken)
{
    const DriverCase cases[] = {
        {115200, 0, false, true},
        {76800, 76923, false, true},      // the nearest divisor of a 48 MHz clock
        {250000, 257142, false, true},    // 2.9 % off
        {250000, 258000, false, false},   // 3.2 % off
        {3, 9600, false, false},          // the driver's fallback
        {12000000, 3000000, false, false},
        {115200, 0, true, false},
    };
    for (const DriverCase& c : cases) {
        driver_rate = c.in_force;
        driver_refuses = c.refuses;
        EXPECT_EQ(port_set_line(port, c.asked), c.taken) << c.asked << " shown as " << c.in_force;
    }
    driver_rate = 0;
    driver_refuses = false;
}

#endif
