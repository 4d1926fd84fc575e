#pragma once

// The mass erase and readout protection steps, with their lines ("Erasing
// flash memory...", "Lock device...", the dots of a long wait and the
// outcome).

#include <cstdint>

#include "common/records.h"
#include "port/port.h"
#include "protocol/exchange.h"

// The ACK that ends a mass erase (and the second ACK of the protection
// commands, since an unprotect erases the flash) comes only once the flash
// is erased. The slowest families take, at the boot loader's x8 parallelism
// (the default for F2/F4/F7 unless told the supply): 1 MiB STM32F405/407,
// 16 s typical and 32 s maximum; 2 MiB STM32F42x/43x, 32 s typical and 64 s
// maximum (datasheet Flash programming characteristics, tME). 64 s and a
// quarter more: 80 s. The wait runs in one-second reads, so that the user
// sees a dot a second once it has lasted two.
constexpr std::uint32_t kMassEraseWaitSeconds = 80;
constexpr PortTimeouts kMassEraseSliceTimeouts = {0, 1000, kLongTimeouts.write_multiplier,
                                                  kLongTimeouts.write_constant};

// The dots of an erase start once the wait has lasted this long: a fast
// erase looks as it always did.
constexpr std::uint32_t kQuietSeconds = 2;

// The erase command the boot loader lists first, ERASE or EXTENDED ERASE;
// 0, after a message that says so, when it lists neither.
std::uint8_t find_erase_command();

// READOUT PROTECT (lock) or READOUT UNPROTECT (unlock): 0 or 4.
int set_protection(PortHandle port, ProtectionMode mode);

// Mass erase, falling back on lock then unlock when the boot loader refuses: 0 or 4.
int erase_flash(PortHandle port);
