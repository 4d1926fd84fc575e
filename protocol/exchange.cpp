#include "protocol/exchange.h"

namespace {

constexpr std::uint64_t kBitsPerByte = 11;   // start, 8 data, parity, stop
constexpr std::uint8_t kSynchronisationByte = 0x7F;
constexpr std::size_t kMaxEchoChunk = 264;      // a write's block and its length and checksum

struct Exchange {
    std::uint32_t baud = 0;
    PortTimeouts base = kNormalTimeouts;
    PortTimeouts in_force = {0, 0, 0, 0};
    bool known = false;           // in_force is what the port has
    std::size_t unanswered = 0;   // bytes sent since the last receive
    std::uint32_t strays = 0;     // noise bytes since the last note
    std::uint8_t first_stray = 0;
    MemoryAccess memory;
    bool echo = false;            // every byte sent comes back (see exchange.h)
    bool echo_told = false;
    EchoCollision collision = {false, 0, false, 0};
    bool collision_told = false;
};

Exchange exchange;

bool same(const PortTimeouts& a, const PortTimeouts& b)
{
    return a.read_multiplier == b.read_multiplier && a.read_constant == b.read_constant &&
           a.write_multiplier == b.write_multiplier && a.write_constant == b.write_constant;
}

void apply(PortHandle port, const PortTimeouts& wanted)
{
    if (exchange.known && same(exchange.in_force, wanted))
        return;
    // Unchecked: only a port that is gone refuses timeouts, and the next read shows it.
    port_set_timeouts(port, wanted);
    exchange.in_force = wanted;
    exchange.known = true;
}

// Sets the read timeouts for a receive of size bytes; returns how long it may wait.
std::uint64_t prepare_receive(PortHandle port, std::size_t size)
{
    PortTimeouts wanted = exchange.known ? exchange.in_force : exchange.base;
    wanted.read_multiplier = exchange.base.read_multiplier;
    wanted.read_constant = exchange.base.read_constant + wire_ms(exchange.unanswered + size);
    apply(port, wanted);
    exchange.unanswered = 0;
    return std::uint64_t{wanted.read_multiplier} * size + wanted.read_constant;
}

// Reads back the bytes just sent and compares them; the first that differs,
// or is missing, is the collision.
void check_echo(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t echo[kMaxEchoChunk];
    for (std::size_t done = 0; done < size;) {
        const std::size_t chunk = size - done < sizeof echo ? size - done : sizeof echo;
        prepare_receive(port, chunk);
        const std::size_t got = port_receive(port, echo, chunk);
        for (std::size_t i = 0; i < chunk; ++i) {
            if (i < got && echo[i] == data[done + i])
                continue;
            exchange.collision = {true, data[done + i], i < got, i < got ? echo[i] : std::uint8_t{0}};
            return;
        }
        done += chunk;
    }
}

}   // namespace

void exchange_start(std::uint32_t baud)
{
    exchange = Exchange{};
    exchange.baud = baud;
}

void use_timeouts(PortHandle port, const PortTimeouts& base)
{
    exchange.base = base;
    apply(port, base);
}

std::uint32_t wire_ms(std::size_t size)
{
    if (exchange.baud == 0)
        return 0;
    const std::uint64_t bit_ms = std::uint64_t{size} * kBitsPerByte * 1000;
    return static_cast<std::uint32_t>((bit_ms + exchange.baud - 1) / exchange.baud);
}

std::size_t send_bytes(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    exchange.unanswered += size;
    // Set for the one-byte answer nearly every send gets, so that a step
    // changes the timeouts once at most.
    const PortTimeouts wanted = {
        exchange.base.read_multiplier, exchange.base.read_constant + wire_ms(exchange.unanswered + 1),
        exchange.base.write_multiplier, exchange.base.write_constant + wire_ms(size)};
    apply(port, wanted);
    const std::size_t sent = port_send(port, data, size);
    if (exchange.echo && !exchange.collision.happened)
        check_echo(port, data, sent);
    return sent;
}

std::size_t receive_bytes(PortHandle port, std::uint8_t* data, std::size_t size)
{
    if (exchange.collision.happened)
        return 0;
    prepare_receive(port, size);
    return port_receive(port, data, size);
}

namespace {

Reply await_reply(PortHandle port, bool synchronisation)
{
    if (exchange.collision.happened)
        return Reply::silent;
    std::uint64_t deadline = port_clock_ms() + prepare_receive(port, 1);
    std::uint8_t reply = 0;
    while (port_receive(port, &reply, 1) == 1) {
        if (reply == kAck)
            return Reply::ack;
        if (reply == kNack)
            return Reply::nack;
        if (synchronisation && reply == kSynchronisationByte && !exchange.echo) {
            // The echo took its wire time: the answer gets the whole wait after it.
            exchange.echo = true;
            deadline = port_clock_ms() + prepare_receive(port, 1);
            continue;
        }
        if (exchange.strays++ == 0)
            exchange.first_stray = reply;
        const std::uint64_t now = port_clock_ms();
        if (now >= deadline)
            break;
        // The rest of the same wait.
        PortTimeouts rest = exchange.in_force;
        rest.read_multiplier = 0;
        rest.read_constant = static_cast<std::uint32_t>(deadline - now);
        apply(port, rest);
    }
    return Reply::silent;
}

}   // namespace

Reply read_reply(PortHandle port)
{
    return await_reply(port, false);
}

Reply read_synchronisation_reply(PortHandle port)
{
    return await_reply(port, true);
}

bool take_echo_found()
{
    if (!exchange.echo || exchange.echo_told)
        return false;
    exchange.echo_told = true;
    return true;
}

EchoCollision take_echo_collision()
{
    if (!exchange.collision.happened || exchange.collision_told)
        return {false, 0, false, 0};
    exchange.collision_told = true;
    return exchange.collision;
}

StrayBytes take_stray_bytes()
{
    const StrayBytes strays = {exchange.strays, exchange.first_stray};
    exchange.strays = 0;
    return strays;
}

void note_memory_access(bool taken)
{
    (taken ? exchange.memory.taken : exchange.memory.refused) = true;
}

MemoryAccess memory_access()
{
    return exchange.memory;
}
