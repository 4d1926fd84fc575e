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

// The opening both commands share: the command, answered by ACK, NACK
// (refused) or silence, then the address of the block, answered by ACK or
// NACK or silence.
BlockStop begin_block(PortHandle port, std::uint8_t code, std::uint32_t address)
{
    send_command(port, code);
    switch (read_reply(port)) {
    case Reply::ack:
        note_memory_access(true);
        break;
    case Reply::nack:
        note_memory_access(false);
        if (second_nack_expected)
            drop_second_nack(port);
        return BlockStop::command_refused;
    case Reply::silent:
        return BlockStop::unanswered;
    }
    send_address(port, address);
    switch (read_reply(port)) {
    case Reply::ack:
        return BlockStop::none;
    case Reply::nack:
        return BlockStop::address_refused;
    case Reply::silent:
        break;
    }
    return BlockStop::unanswered;
}

BlockOutcome outcome_of(BlockStop stop)
{
    switch (stop) {
    case BlockStop::none:
        return BlockOutcome::done;
    case BlockStop::command_refused:
        return BlockOutcome::refused;
    case BlockStop::address_refused:
    case BlockStop::count_refused:
    case BlockStop::unanswered:
    case BlockStop::cut_short:
        break;
    }
    return BlockOutcome::failed;
}

}   // namespace

void expect_second_nack(bool expected)
{
    second_nack_expected = expected;
}

BlockStop read_block_steps(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n)
{
    if (const BlockStop stop = begin_block(port, kCommandReadMemory, address); stop != BlockStop::none)
        return stop;
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(n - 1),
                                    static_cast<std::uint8_t>((n - 1) ^ 0xFF)};
    send_bytes(port, length, sizeof length);   // unchecked: bytes that did not go out get no ACK
    switch (read_reply(port)) {
    case Reply::ack:
        return receive_bytes(port, into, n) == n ? BlockStop::none : BlockStop::cut_short;
    case Reply::nack:
        return BlockStop::count_refused;
    case Reply::silent:
        break;
    }
    return BlockStop::unanswered;
}

BlockOutcome read_block(PortHandle port, std::uint32_t address, std::uint8_t* into, std::uint32_t n)
{
    return outcome_of(read_block_steps(port, address, into, n));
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

    if (const BlockStop stop = begin_block(port, kCommandWriteMemory, address); stop != BlockStop::none)
        return outcome_of(stop);
    if (option_bytes)
        use_timeouts(port, kOptionProgrammingTimeouts);
    send_bytes(port, frame, n + 2);   // unchecked: bytes that did not go out get no ACK
    const bool acknowledged = read_ack(port);
    if (option_bytes)
        use_timeouts(port, kNormalTimeouts);
    return acknowledged ? BlockOutcome::done : BlockOutcome::failed;
}
