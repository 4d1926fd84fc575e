#pragma once

// The long waits of a run, in one-second slices: for the ACK that ends a
// mass or page erase or a protection change, and for a device that resets
// itself (after READOUT UNPROTECT, an option write). A dot a second goes on
// the step's line once a wait has lasted two; a port that goes away during
// a wait is told apart from a device that stays silent.

#include <cstdint>

#include "port/port.h"
#include "protocol/exchange.h"

// The ACK that ends a mass erase (and the second ACK of the protection
// commands) comes only once the flash is erased. The slowest families take,
// at the boot loader's x8 parallelism (the default for F2/F4/F7 unless told
// the supply): 1 MiB STM32F405/407, 16 s typical and 32 s maximum; 2 MiB
// STM32F42x/43x, 32 s typical and 64 s maximum (datasheet Flash programming
// characteristics, tME). 64 s and a quarter more: 80 s.
constexpr std::uint32_t kMassEraseWaitSeconds = 80;
constexpr PortTimeouts kMassEraseSliceTimeouts = {0, 1000, kLongTimeouts.write_multiplier,
                                                  kLongTimeouts.write_constant};

// The dots of a wait start once it has lasted this long: a fast erase looks
// as it always did.
constexpr std::uint32_t kQuietSeconds = 2;

// How a wait, or one slice of it, ended. gone: the port ended a slice early
// with nothing, as a pulled adapter or a closed network connection does; a
// silent device takes the whole second.
enum class SliceEnd { ack, nack, silent, gone };

// One slice under kMassEraseSliceTimeouts (set by the caller).
SliceEnd read_slice(PortHandle port);

// Up to seconds slices (kMassEraseSliceTimeouts set by the caller) until
// one brings an answer; a dot before a slice once waited, the slices that
// ran out so far (over all the waits of one step), has reached
// kQuietSeconds.
SliceEnd await_slices(PortHandle port, std::uint32_t seconds, std::uint32_t& waited);

// The line after "failed." when a wait ended without an answer: the port
// that went away (gone), or the device that stayed silent for seconds.
void print_wait_end(SliceEnd end, std::uint32_t seconds);
void print_port_gone();

// After a command that makes the device reset itself, without a reset of
// ours: nothing sent for quiet_ms (a part whose erase time is known), then a
// lone 0x7F a second until the boot loader answers, the last one seconds
// after the start, so that a device back within seconds is asked once it
// listens. With dots, a dot a second once it has lasted kQuietSeconds. The
// normal timeouts are back after. ack from a boot loader that reset itself,
// nack from one that did not and is listening still; silent when none came;
// gone when the port went away.
SliceEnd await_device_back(PortHandle port, std::uint32_t quiet_ms, std::uint32_t seconds, bool dots);

// After an option write's ACK the device resets itself and its boot loader
// starts again, in up to 2.56 s (AN2606's slowest startup): waited for with
// await_device_back before any reset of ours.
constexpr std::uint32_t kOptionResetWaitSeconds = 5;
