#include "protocol/boot_loader.h"

namespace {

constexpr std::uint8_t kSyncByte = 0x7F;
constexpr std::uint8_t kCommandGet = 0x00;

}   // namespace

bool read_ack(PortHandle port)
{
    return read_reply(port) == Reply::ack;
}

void send_command(PortHandle port, std::uint8_t code)
{
    // Unchecked: a port that cannot discard is gone, and the answer shows it.
    port_discard_received(port);
    const std::uint8_t frame[2] = {code, static_cast<std::uint8_t>(code ^ 0xFF)};
    send_bytes(port, frame, sizeof frame);   // unchecked: bytes that did not go out get no ACK
}

void send_address(PortHandle port, std::uint32_t address)
{
    std::uint8_t frame[5] = {static_cast<std::uint8_t>(address >> 24),
                             static_cast<std::uint8_t>(address >> 16),
                             static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    frame[4] = static_cast<std::uint8_t>(frame[0] ^ frame[1] ^ frame[2] ^ frame[3]);
    send_bytes(port, frame, sizeof frame);   // unchecked: bytes that did not go out get no ACK
}

Reply synchronisation_reply(PortHandle port)
{
    port_discard_input(port);
    const std::uint8_t sync = kSyncByte;
    send_bytes(port, &sync, 1);
    return read_synchronisation_reply(port);
}

bool synchronise(PortHandle port)
{
    // A boot loader that is synchronised already (a board without a reset
    // line, left so by the last run) takes 0x7F for a command code and
    // refuses it: it is listening, and GET shows whether it is all there.
    return synchronisation_reply(port) != Reply::silent;
}

// GET: ACK, the number of command codes N, the version, N codes, ACK.
GetOutcome get_command_list(PortHandle port, BootLoaderInfo& info)
{
    send_command(port, kCommandGet);
    const Reply first = read_reply(port);
    if (first != Reply::ack)
        return first == Reply::nack ? GetOutcome::refused : GetOutcome::unanswered;
    std::uint8_t head[2];
    if (receive_bytes(port, head, 2) != 2)
        return GetOutcome::cut_short;
    if (head[0] > kMaxCommands)
        return GetOutcome::too_long;
    info.command_count = head[0];
    info.version = head[1];
    if (receive_bytes(port, info.commands, head[0]) != head[0])
        return GetOutcome::cut_short;
    switch (read_reply(port)) {
    case Reply::ack:
        return GetOutcome::listed;
    case Reply::nack:
        return GetOutcome::refused;
    case Reply::silent:
        break;
    }
    return GetOutcome::cut_short;
}

bool read_command_list(PortHandle port, BootLoaderInfo& info)
{
    return get_command_list(port, info) == GetOutcome::listed;
}

bool offers_command(const BootLoaderInfo& info, std::uint8_t code)
{
    for (std::uint8_t i = 0; i < info.command_count; ++i)
        if (info.commands[i] == code)
            return true;
    return false;
}
