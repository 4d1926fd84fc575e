#include "protocol/erase.h"

std::uint8_t listed_erase_command(const BootLoaderInfo& info)
{
    for (std::uint8_t i = 0; i < info.command_count; ++i)
        if (info.commands[i] == kCommandErase || info.commands[i] == kCommandExtendedErase)
            return info.commands[i];
    return 0;
}

Reply request_erase(PortHandle port, std::uint8_t code)
{
    send_command(port, code);
    return read_reply(port);
}

void send_global_erase(PortHandle port, std::uint8_t code)
{
    static constexpr std::uint8_t kMassErase[] = {0xFF, 0x00};
    static constexpr std::uint8_t kExtendedMassErase[] = {0xFF, 0xFF, 0x00};
    // Unchecked: bytes that did not go out get no ACK, which the wait shows.
    if (code == kCommandErase)
        send_bytes(port, kMassErase, sizeof kMassErase);
    else
        send_bytes(port, kExtendedMassErase, sizeof kExtendedMassErase);
}

void send_unit_erase(PortHandle port, std::uint8_t code, const std::uint16_t* numbers, std::uint32_t count)
{
    std::uint8_t frame[2 + 2 * kMaxPagesPerRequest + 1];
    std::size_t size = 0;
    const auto last = static_cast<std::uint16_t>(count - 1);
    if (code == kCommandExtendedErase)
        frame[size++] = static_cast<std::uint8_t>(last >> 8);
    frame[size++] = static_cast<std::uint8_t>(last);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (code == kCommandExtendedErase)
            frame[size++] = static_cast<std::uint8_t>(numbers[i] >> 8);
        frame[size++] = static_cast<std::uint8_t>(numbers[i]);
    }
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < size; ++i)
        check ^= frame[i];
    frame[size++] = check;
    // Unchecked: bytes that did not go out get no ACK, which the wait shows.
    send_bytes(port, frame, size);
}
