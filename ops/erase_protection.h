#pragma once

#include "common/records.h"
#include "link/boot_loader.h"
#include "link/port.h"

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

constexpr std::uint8_t kCommandErase = 0x43;
constexpr std::uint8_t kCommandExtendedErase = 0x44;

// The erase command the boot loader lists first, ERASE or EXTENDED ERASE;
// 0, after a message that says so, when it lists neither.
std::uint8_t find_erase_command();

// READOUT PROTECT (lock) or READOUT UNPROTECT (unlock): 0 or 4.
int set_protection(PortHandle port, ProtectionMode mode);

// Mass erase, falling back on lock then unlock when the boot loader refuses: 0 or 4.
int erase_flash(PortHandle port);

// The lock/unlock operation for settings.protection_mode: 0, 4, 5 or 6.
int run_protection_operation();
