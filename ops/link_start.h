#pragma once

// Starting the link and leaving it: open_link opens the port at the speed
// asked for, resets the device into its boot loader with the control lines
// (synchronising up to three times, each later try giving a slowly starting
// boot loader longer) and reads the command list (GET); reset_to_run starts
// the device's own program at the end.
//
// Who prints: open_link prints its step and outcome ("Entering boot
// mode...OK") or why it failed; the rest prints nothing.
//
// Results: open_link returns 0, 5 (port) or 6 (no boot loader), which its
// caller passes up untouched. start_boot_loader returns the try that was
// answered, 0 when none was, and its callers turn 0 into a result code.

#include <cstdint>

#include "port/port.h"
#include "protocol/boot_loader.h"

// The boot loader's GET reply, read by open_link.
extern BootLoaderInfo boot_loader_info;

// A boot loader answers only once it has started after the reset, and
// AN2606 gives each part's startup: most take under 100 ms, some far longer
// (an H7A3 545 ms, an F301 without its crystal 561 ms, an L47x without its
// LSE crystal 2560.5 ms). Each try pulses reset again, which restarts the
// startup, so each later try waits longer after the release: the first as
// long as ever, so that a ready device sees the same line; the last the
// slowest startup and a quarter more. A silent device is given up on after
// about 5 s.
constexpr std::uint32_t kStartupPausesMs[] = {100, 1000, 3201};
constexpr int kStartupTries = sizeof kStartupPausesMs / sizeof kStartupPausesMs[0];

// One try: reset with boot select at its boot level by this wiring (-c's
// value), startup_ms after the release, then the synchronisation byte; the
// boot loader's answer.
Reply enter_boot_mode(PortHandle port, std::uint32_t wiring, std::uint32_t startup_ms);

// Resets the device with boot select at its boot level and synchronises,
// with each of kStartupPausesMs in turn, until the boot loader answers:
// every synchronisation after a reset, ours or the device's own, goes so.
int start_boot_loader(PortHandle port);

// Boot select at its run level, so that the next reset starts the program.
void select_run_level(PortHandle port);

// Resets the device with boot select at its run level; the port stays open.
void reset_to_run(PortHandle port);
void reset_to_run(PortHandle port, std::uint32_t wiring);

// Opens the port at the speed asked for, with the normal timeouts, and
// touches neither control line: 0 or 5, with the lines that say why.
int open_port(PortHandle& port);

// Opens the port, starts the boot loader and reads its command list: 0, 5 or 6.
int open_link(PortHandle& port);
