#include "protocol/go.h"

#include "protocol/boot_loader.h"

bool within(MemoryRegion region, std::uint32_t address)
{
    return address >= region.low && address <= region.high;
}

bool go_address_allowed(std::uint32_t address)
{
    return within(kFlashRegion, address) || within(kRamRegion, address) || within(kCoupledRamRegion, address);
}

GoOutcome go_to(PortHandle port, std::uint32_t address)
{
    send_command(port, kCommandGo);
    Reply reply = read_reply(port);
    if (reply == Reply::nack)
        return GoOutcome::command_refused;
    if (reply == Reply::silent)
        return GoOutcome::silent;
    send_address(port, address);
    reply = read_reply(port);
    if (reply == Reply::ack)
        return GoOutcome::started;
    return reply == Reply::nack ? GoOutcome::address_refused : GoOutcome::silent;
}
