#pragma once

// What a network port's server sends, taken apart (port_rfc2217.cpp):
// telnet (RFC 854) commands and option negotiation out, wherever they fall
// and however the reads split them; the answers to COM-PORT-OPTION's
// commands (RFC 2217) kept; the device's bytes left, IAC IAC taken back to
// one 0xFF. The replies that this side owes the server's negotiation are
// gathered for the caller to send. Nothing here reads, writes or prints.
// Internal to the port layer.

#include <cstddef>
#include <cstdint>

// Telnet (RFC 854) and the options this side uses.
constexpr std::uint8_t kTelnetIac = 255;
constexpr std::uint8_t kTelnetDont = 254;
constexpr std::uint8_t kTelnetDo = 253;
constexpr std::uint8_t kTelnetWont = 252;
constexpr std::uint8_t kTelnetWill = 251;
constexpr std::uint8_t kTelnetSb = 250;
constexpr std::uint8_t kTelnetSe = 240;
constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands as the client sends them (1 to 12); the server
// answers each with the code plus 100 and the value in force.
constexpr std::uint8_t kComPortServerOffset = 100;
constexpr std::size_t kComPortCommandCount = 13;
constexpr std::uint8_t kComPortPurgeData = 12;

// The value of the latest answer to one command.
struct ComPortAnswer {
    bool arrived = false;
    std::size_t size = 0;
    std::uint8_t value[4] = {};
};

// What the server said to one of this side's requests: DO or WILL agrees,
// DONT or WONT refuses; until it speaks, telnet holds the option off.
enum class TelnetAgreement { unanswered, agreed, refused };

// The replies of a whole connection: each option the server offers or asks
// for is refused once, and each of this side's withdrawn once, so no
// exchange of refusals can go round in a loop.
constexpr std::size_t kTelnetReplySize = 3 * (2 * 256 + 8) + 16;
constexpr std::size_t kTelnetDataSize = 4096;

enum class TelnetState { data, command, option, sub, sub_command };

struct TelnetStream {
    TelnetState state = TelnetState::data;
    std::uint8_t verb = 0;
    std::uint8_t sub[32] = {};
    std::size_t sub_size = 0;

    // The device's bytes, taken out of the stream and not yet received.
    std::uint8_t data[kTelnetDataSize] = {};
    std::size_t data_begin = 0;
    std::size_t data_end = 0;

    TelnetAgreement com_port = TelnetAgreement::unanswered;        // to WILL COM-PORT-OPTION
    TelnetAgreement binary_to_server = TelnetAgreement::unanswered;     // to WILL BINARY
    TelnetAgreement binary_from_server = TelnetAgreement::unanswered;   // to DO BINARY
    // While a purge is awaited, the device's bytes before its answer are dropped.
    bool purge_pending = false;
    // What this side has said of its own options (WILL) and the server's (DO).
    bool will[256] = {};
    bool asked_do[256] = {};
    ComPortAnswer answers[kComPortCommandCount] = {};

    // Replies to send, in order; the caller sends them and empties it.
    std::uint8_t reply[kTelnetReplySize] = {};
    std::size_t reply_size = 0;
};

// A stream for a new connection, with this side's offer in reply: BINARY
// both ways, go-ahead suppressed both ways, and COM-PORT-OPTION.
void telnet_start(TelnetStream& stream);

// How many of the server's bytes the next telnet_take may be given: each
// gives at most one of the device's bytes, so that many always fit.
std::size_t telnet_room(TelnetStream& stream);

// Takes size of the server's bytes, at most telnet_room.
void telnet_take(TelnetStream& stream, const std::uint8_t* bytes, std::size_t size);
