#include "protocol/memory.h"

#include "protocol/boot_loader.h"

namespace {

bool second_nack_expected = false;

// The normal timeouts but for a read that waits kSecondNackWaitMs.
constexpr PortTimeouts kSecondNackTimeouts = {0, kSecondNackWaitMs, kNormalTimeouts.write_multiplier,
                                              kNormalTimeouts.write_constant};

// The second NACK, if it comes; anything else is noise, counted as such.
void drop_second_nack(PortHandle port)
{
    use_timeouts(port, kSecondNackTimeouts);
    read_reply(port);
    use_timeouts(port, kNormalTimeouts);
}

// The opening both commands share: the command, answered by ACK (done), NACK
// (refused) or silence (failed), then the address of the block, answered by
// ACK (done) or NACK or silence (failed).
BlockOutcome begin_block(PortHandle port, std::uint8_t code, std::uint32_t address)
{
    send_command(port, code);
    switch (read_reply(port)) {
    case Reply::ack:
        break;
    case Reply::nack:
        if (second_nack_expected)
            drop_second_nack(port);
        return BlockOutcome::refused;
    case Reply::silent:
        return BlockOutcome::failed;
    }
    send_address(port, address);
    return read_ack(port) ? BlockOutcome::done : BlockOutcome::failed;
}

}   // namespace

void expect_second_nack(bool expected)
{
    second_nack_expected = expected;
}

BlockOutcome read_block(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n)
{
    if (const BlockOutcome outcome = begin_block(port, kCommandReadMemory, address);
        outcome != BlockOutcome::done)
        return outcome;
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(n - 1),
                                    static_cast<std::uint8_t>((n - 1) ^ 0xFF)};
    send_bytes(port, length, sizeof length);   // unchecked: bytes that did not go out get no ACK
    return read_ack(port) && receive_bytes(port, into, n) == n ? BlockOutcome::done : BlockOutcome::failed;
}

BlockOutcome write_block(PortHandle port, std::uint32_t address, const std::uint8_t* data, std::uint32_t n,
                         bool option_bytes)
{
    std::uint8_t frame[kBlockSize + 2];
    frame[0] = static_cast<std::uint8_t>(n - 1);
    std::uint8_t check = frame[0];
    for (std::uint32_t i = 0; i < n; ++i) {
        frame[1 + i] = data[i];
        check ^= data[i];
    }
    frame[n + 1] = check;

    if (const BlockOutcome outcome = begin_block(port, kCommandWriteMemory, address);
        outcome != BlockOutcome::done)
        return outcome;
    if (option_bytes)
        use_timeouts(port, kOptionProgrammingTimeouts);
    send_bytes(port, frame, n + 2);   // unchecked: bytes that did not go out get no ACK
    const bool acknowledged = read_ack(port);
    if (option_bytes)
        use_timeouts(port, kNormalTimeouts);
    return acknowledged ? BlockOutcome::done : BlockOutcome::failed;
}
