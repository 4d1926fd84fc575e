#pragma once

// The bytes of the boot loader's USART protocol (AN3155): its command codes,
// the answers that frame every reply, and the command lists GET sends.

#include <cstdint>
#include <vector>

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;
constexpr std::uint8_t kSync = 0x7F;

constexpr std::uint8_t kGet = 0x00;
constexpr std::uint8_t kGetVersion = 0x01;
constexpr std::uint8_t kGetId = 0x02;
constexpr std::uint8_t kReadMemory = 0x11;
constexpr std::uint8_t kGo = 0x21;
constexpr std::uint8_t kWriteMemory = 0x31;
constexpr std::uint8_t kErase = 0x43;
constexpr std::uint8_t kExtendedErase = 0x44;
constexpr std::uint8_t kWriteProtect = 0x63;
constexpr std::uint8_t kWriteUnprotect = 0x73;
constexpr std::uint8_t kReadoutProtect = 0x82;
constexpr std::uint8_t kReadoutUnprotect = 0x92;

// Boot loaders before version 3.0 have ERASE; later ones EXTENDED ERASE.
inline const std::vector<std::uint8_t> kEraseCommands = {
    kGet,          kGetVersion,     kGetId,          kReadMemory,      kGo, kWriteMemory, kErase,
    kWriteProtect, kWriteUnprotect, kReadoutProtect, kReadoutUnprotect};
inline const std::vector<std::uint8_t> kExtendedEraseCommands = {
    kGet,          kGetVersion,     kGetId,          kReadMemory,      kGo, kWriteMemory, kExtendedErase,
    kWriteProtect, kWriteUnprotect, kReadoutProtect, kReadoutUnprotect};
