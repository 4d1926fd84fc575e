#include "protocol/protection.h"

#include "protocol/boot_loader.h"

namespace {

constexpr std::uint8_t kCommandReadoutProtect = 0x82;
constexpr std::uint8_t kCommandReadoutUnprotect = 0x92;

}   // namespace

bool request_protection(PortHandle port, ProtectionMode mode)
{
    send_command(port, mode == ProtectionMode::lock ? kCommandReadoutProtect : kCommandReadoutUnprotect);
    return read_ack(port);
}
