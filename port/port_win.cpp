// The serial port layer on Windows: the communications functions of the
// Win32 API on a COM port opened for synchronous I/O.

#include "port/port_backend.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

// SetCommState hands exactly this record to the serial driver, so its size is part of the contract.
static_assert(sizeof(DCB) == 28);

static HANDLE handle_of(PortHandle port)
{
    return reinterpret_cast<HANDLE>(port);
}

bool port_takes_device_paths()
{
    return false;
}

void port_device_name(std::uint32_t port, const char* device_path, char* out, std::size_t size)
{
    // Only a network port comes as a path here.
    if (device_path != nullptr && device_path[0] != '\0') {
        std::snprintf(out, size, "%s", device_path);
        return;
    }
    // The device namespace form reaches COM10 and above, which the bare "COMn" does not.
    std::snprintf(out, size, "\\\\.\\COM%u", static_cast<unsigned>(port));
}

bool port_has_default()
{
    return true;
}

void port_list_devices(PortList& list)
{
    list.count = 0;   // port 1 is the default: nothing asks for the list here
}

const char* port_access_group()
{
    return "";
}

// Windows sends no stop signals of that kind: Ctrl-C and a closed console
// end the process, and the system gives the port back.
void catch_stop_signals() {}

PortHandle local_port_open(const char* name, PortFailure& failure)
{
    // No sharing: a port another program has open is refused with
    // ERROR_ACCESS_DENIED, whether or not that program asked for it alone.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        failure = PortFailure::none;
        return reinterpret_cast<PortHandle>(handle);
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        failure = PortFailure::no_such_device;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        failure = PortFailure::in_use;
        break;
    default:
        failure = PortFailure::other;
        break;
    }
    return kInvalidPort;
}

bool local_port_set_line(PortHandle port, std::uint32_t baud)
{
    // Filled from scratch rather than from GetCommState, so that whatever a
    // previous program left on the port (flow control, parity checks) is gone.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baud;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    // DTR and RTS are the device's reset and boot-select lines: only
    // port_set_lines moves them.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    dcb.XonLim = 10;
    dcb.XoffLim = 10;
    dcb.ByteSize = 8;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = static_cast<char>(0xFF);
    dcb.EofChar = static_cast<char>(0xFF);
    dcb.EvtChar = 0;
    // A driver refuses a rate it cannot make, and the rate before stays in
    // force; the rate read back is what tells. The rest of the call's result
    // is not: Wine on a pseudo-terminal refuses the parity of a line set up
    // before, though the line works.
    SetCommState(handle_of(port), &dcb);
    DCB in_force{};
    in_force.DCBlength = sizeof(DCB);
    return GetCommState(handle_of(port), &in_force) != 0 && in_force.BaudRate == baud;
}

bool local_port_set_timeouts(PortHandle port, const PortTimeouts& timeouts)
{
    // No interval timeout: a read waits for all its bytes up to the total.
    COMMTIMEOUTS comm{};
    comm.ReadIntervalTimeout = 0;
    comm.ReadTotalTimeoutMultiplier = timeouts.read_multiplier;
    comm.ReadTotalTimeoutConstant = timeouts.read_constant;
    comm.WriteTotalTimeoutMultiplier = timeouts.write_multiplier;
    comm.WriteTotalTimeoutConstant = timeouts.write_constant;
    return SetCommTimeouts(handle_of(port), &comm) != 0;
}

bool local_port_set_lines(PortHandle port, ControlLines lines)
{
    // One line a call: RTS first, then DTR at its level even when it does
    // not change, which makes usbser.sys pass the RTS change on.
    const bool rts = EscapeCommFunction(handle_of(port), lines.rts ? SETRTS : CLRRTS) != 0;
    const bool dtr = EscapeCommFunction(handle_of(port), lines.dtr ? SETDTR : CLRDTR) != 0;
    return rts && dtr;
}

bool local_port_discard_input(PortHandle port)
{
    return PurgeComm(handle_of(port), PURGE_RXABORT | PURGE_RXCLEAR) != 0;
}

std::size_t local_port_send(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    DWORD written = 0;
    if (!WriteFile(handle_of(port), data, static_cast<DWORD>(size), &written, nullptr))
        return 0;
    return written;
}

std::size_t local_port_receive(PortHandle port, std::uint8_t* data, std::size_t size)
{
    // A read that runs into the total timeout still succeeds, with fewer
    // bytes; what counts is the number received, whatever the call returns.
    DWORD received = 0;
    ReadFile(handle_of(port), data, static_cast<DWORD>(size), &received, nullptr);
    return received;
}

void port_pause(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

std::uint64_t port_clock_ms()
{
    return GetTickCount64();
}
