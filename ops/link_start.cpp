#include "ops/link_start.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "ops/board_lines.h"
#include "ops/boot_loader_version.h"
#include "ops/notes.h"
#include "protocol/memory.h"

BootLoaderInfo boot_loader_info;

namespace {

// The wiring -c gives; bits above the eight wirings are refused before a run.
std::uint32_t wiring()
{
    return settings.polarity;
}

// Holds reset for 50 ms and releases it, with boot select at the given
// level throughout; the device starts when reset is released.
void pulse_reset(PortHandle port, std::uint32_t wiring, bool boot_loader)
{
    board_set(port, wiring, {.reset_held = true, .boot_loader = boot_loader});
    port_pause(50);
    board_set(port, wiring, {.reset_held = false, .boot_loader = boot_loader});
}

// The line after "... could not be opened.": why, and what to do.
void print_open_failure(PortFailure failure)
{
    switch (failure) {
    case PortFailure::no_such_device:
        std::fputs("There is no such device: check the port and that the adapter is plugged in.\n", stderr);
        break;
    case PortFailure::permission_denied:
        if (port_access_group()[0] != '\0')
            std::fprintf(stderr, "Permission denied: add the user to the %s group, then log in again.\n",
                         port_access_group());
        else
            std::fputs("Permission denied.\n", stderr);
        break;
    case PortFailure::in_use:
        std::fputs("It is in use by another program: close that program, then try again.\n", stderr);
        break;
    case PortFailure::not_a_serial_port:
        std::fputs("It is not a serial port.\n", stderr);
        break;
    case PortFailure::own_terminal:
        std::fputs("It is the terminal vantrel runs in: give the serial adapter's device.\n", stderr);
        break;
    case PortFailure::host_unknown:
        std::fputs("The host name does not resolve: check the name, or give the host's address.\n", stderr);
        break;
    case PortFailure::name_service_silent:
        std::fputs("The name service did not answer: check the DNS settings, or give the host's address.\n",
                   stderr);
        break;
    case PortFailure::refused:
        std::fputs("The host refused the connection: check the TCP port and that ser2net serves it.\n",
                   stderr);
        break;
    case PortFailure::no_answer:
        std::fputs("The host does not answer: check the address and the network.\n", stderr);
        break;
    case PortFailure::negotiation_unanswered:
        std::fputs("The server did not answer within the deadline when asked for RFC 2217: it is slow, or "
                   "serves the port raw; a telnet(rfc2217) accepter answers at once.\n",
                   stderr);
        break;
    case PortFailure::not_rfc2217:
        std::fputs("The server does not speak RFC 2217: serve the port with a telnet(rfc2217) accepter.\n",
                   stderr);
        break;
    case PortFailure::not_binary:
        std::fputs("The server does not send binary data: it does not agree to telnet's BINARY mode both "
                   "ways, without which the device's bytes arrive changed.\n",
                   stderr);
        break;
    case PortFailure::closed_by_server:
        std::fputs("The server closed the connection: another client may hold the port, or the host "
                   "cannot open its device.\n",
                   stderr);
        break;
    case PortFailure::none:
    case PortFailure::other:
        std::fputs("The system refused to open it.\n", stderr);
        break;
    }
}

// The setting a server refused or left unanswered, as the user asked for it.
void describe_setting(LineSetting setting, std::uint32_t baud, char* out, std::size_t size)
{
    switch (setting) {
    case LineSetting::rate:
        std::snprintf(out, size, "%u bit/s", static_cast<unsigned>(baud));
        return;
    case LineSetting::data_bits:
        std::snprintf(out, size, "8 data bits");
        return;
    case LineSetting::parity:
        std::snprintf(out, size, "even parity");
        return;
    case LineSetting::stop_bits:
        std::snprintf(out, size, "one stop bit");
        return;
    case LineSetting::flow_control:
        std::snprintf(out, size, "a line without flow control");
        return;
    }
}

// The lines after a line setup that failed: what was refused, not answered
// or cut off, and what to do.
void print_line_failure(const char* name, const LineFailure& failure, std::uint32_t baud)
{
    if (failure.fault == LineFault::refused && failure.setting == LineSetting::rate) {
        std::fprintf(stderr, "%s could not be set to %u bit/s.\n", name, static_cast<unsigned>(baud));
        std::fputs("Choose a speed the adapter supports, such as 115200.\n", stderr);
        return;
    }
    char setting[32];
    describe_setting(failure.setting, baud, setting, sizeof setting);
    std::fprintf(stderr, "%s could not be set up: the server ", name);
    if (failure.said[0] != '\0')
        std::fprintf(stderr, "said \"%s\" and ", failure.said);
    switch (failure.fault) {
    case LineFault::refused:
        std::fprintf(stderr, "refused %s.\n", setting);
        break;
    case LineFault::unanswered:
        std::fprintf(stderr, "did not answer the request for %s within %u s.\n", setting,
                     static_cast<unsigned>((failure.waited_ms + 500) / 1000));
        break;
    case LineFault::none:
    case LineFault::closed:
        std::fputs("closed the connection.\n", stderr);
        break;
    }
    // ser2net closes the connection when its port is busy, with a line that says so.
    if (failure.fault == LineFault::closed || failure.said[0] != '\0')
        std::fputs("Another client may hold the port, or the host cannot open its device.\n", stderr);
}

// The boot loader is there and listening, so the wiring is not in doubt:
// what it did with GET.
void print_get_failure(GetOutcome get)
{
    std::fputs("The boot loader answered the synchronisation and then ", stderr);
    switch (get) {
    case GetOutcome::refused:
        std::fputs("refused GET.\n", stderr);
        break;
    case GetOutcome::unanswered:
        std::fputs("did not answer GET.\n", stderr);
        break;
    case GetOutcome::cut_short:
    case GetOutcome::listed:
        std::fputs("sent a short reply to GET.\n", stderr);
        break;
    case GetOutcome::too_long:
        std::fprintf(stderr, "sent a reply to GET that lists more than %u commands.\n",
                     static_cast<unsigned>(kMaxCommands));
        break;
    }
}

// Where there is no default port, a run without one opens nothing: the
// first built-in port is seldom the adapter, and the synchronisation byte
// would go to whatever it is wired to.
void report_no_port()
{
    std::fputs("No port was given.\n", stderr);
    PortList devices;
    port_list_devices(devices);
    if (devices.count == 0) {
        std::fputs("No serial devices were found: plug in the adapter, then give its device with -p.\n",
                   stderr);
        return;
    }
    std::fputs("Give one of these serial devices with -p:\n", stderr);
    for (std::size_t i = 0; i < devices.count; ++i)
        std::fprintf(stderr, "  %s\n", devices.names[i]);
}

}   // namespace

Reply enter_boot_mode(PortHandle port, std::uint32_t wiring, std::uint32_t startup_ms)
{
    // A step that fails here shows as a synchronisation without an answer,
    // which is tried again and then reported with the wiring hint.
    pulse_reset(port, wiring, true);
    port_pause(startup_ms);
    return synchronisation_reply(port);
}

int start_boot_loader(PortHandle port)
{
    int tries = 0;
    for (const std::uint32_t startup_ms : kStartupPausesMs) {
        ++tries;
        if (enter_boot_mode(port, wiring(), startup_ms) != Reply::silent)
            return tries;
    }
    return 0;
}

void select_run_level(PortHandle port)
{
    // The run's result stands either way, and a device left in its boot
    // loader starts its program at its next reset.
    board_set(port, wiring(), {.reset_held = false, .boot_loader = false});
}

void reset_to_run(PortHandle port, std::uint32_t wiring)
{
    pulse_reset(port, wiring, false);
}

void reset_to_run(PortHandle port)
{
    reset_to_run(port, wiring());
}

int open_port(PortHandle& port)
{
    port = kInvalidPort;
    if (!settings.port_given && !port_has_default()) {
        report_no_port();
        return kResultPort;
    }
    char name[kPathBufferSize + 32];
    port_device_name(settings.port, settings.port_path, name, sizeof name);
    PortFailure failure = PortFailure::none;
    port = port_open(name, failure);
    if (port == kInvalidPort) {
        std::fprintf(stderr, "%s could not be opened.\n", name);
        print_open_failure(failure);
        return kResultPort;
    }
    // A line at another speed than the one asked for is no line to the device.
    // Like an open that failed, the run then leaves the device alone.
    LineFailure line_failure;
    if (!port_set_line(port, settings.baud, &line_failure)) {
        print_line_failure(name, line_failure, settings.baud);
        port = kInvalidPort;
        return kResultPort;
    }
    exchange_start(settings.baud);
    // What a run learnt of the boot loader is its own.
    boot_loader_facts = {};
    expect_second_nack(false);
    use_timeouts(port, kNormalTimeouts);
    return kResultOk;
}

int open_link(PortHandle& port)
{
    if (const int result = open_port(port); result != kResultOk)
        return result;
    std::fputs("Entering boot mode...", stderr);
    // GET is sent once; only the synchronisation is retried.
    const int tries = start_boot_loader(port);
    const GetOutcome get = tries == 0 ? GetOutcome::unanswered : get_command_list(port, boot_loader_info);
    if (get == GetOutcome::listed) {
        std::fputs("OK\n", stderr);
        note_echo();
        note_stray_bytes();
        return kResultOk;
    }
    std::fputs("failed to start the USART boot loader.\n", stderr);
    if (tries == 0)
        std::fputs("Check TX and RX (crossed), -c (README, \"Which -c\"), BOOT0 and the speed; if DTR "
                   "and RTS are not wired, set BOOT0 high and press reset before the run.\n",
                   stderr);
    else
        print_get_failure(get);
    if (tries == 0 || tries == kStartupTries)
        std::fputs("A slowly starting boot loader was waited for: the last try came 3.2 s after the "
                   "reset.\n",
                   stderr);
    note_echo();
    note_stray_bytes();
    return kResultNoBootLoader;
}
