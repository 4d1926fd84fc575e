#include "port/telnet_stream.h"

#include <cstring>

namespace {

bool ours(std::uint8_t option)
{
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

// The options whose data the server sends this side's way.
bool asked_of_server(std::uint8_t option)
{
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

void reply(TelnetStream& stream, std::uint8_t verb, std::uint8_t option)
{
    if (stream.reply_size + 3 > sizeof stream.reply)
        return;   // beyond what a connection can owe: see kTelnetReplySize
    stream.reply[stream.reply_size++] = kTelnetIac;
    stream.reply[stream.reply_size++] = verb;
    stream.reply[stream.reply_size++] = option;
}

// The server's WILL, WONT, DO or DONT. This side refuses every other
// option once, and acknowledges a withdrawal once, so that no answer
// starts a loop.
void on_negotiation(TelnetStream& stream, std::uint8_t verb, std::uint8_t option)
{
    switch (verb) {
    case kTelnetDo:
        if (option == kOptionComPort)
            stream.com_port = TelnetAgreement::agreed;
        if (option == kOptionBinary)
            stream.binary_to_server = TelnetAgreement::agreed;
        if (!ours(option) && !stream.will[option]) {
            stream.will[option] = true;   // refused once: never again
            reply(stream, kTelnetWont, option);
        }
        break;
    case kTelnetDont:
        if (option == kOptionComPort)
            stream.com_port = TelnetAgreement::refused;
        if (option == kOptionBinary)
            stream.binary_to_server = TelnetAgreement::refused;
        if (ours(option) && stream.will[option]) {
            stream.will[option] = false;
            reply(stream, kTelnetWont, option);
        }
        break;
    case kTelnetWill:
        if (option == kOptionBinary)
            stream.binary_from_server = TelnetAgreement::agreed;
        if (!asked_of_server(option) && !stream.asked_do[option]) {
            stream.asked_do[option] = true;   // refused once: never again
            reply(stream, kTelnetDont, option);
        }
        break;
    case kTelnetWont:
        if (option == kOptionBinary)
            stream.binary_from_server = TelnetAgreement::refused;
        if (asked_of_server(option) && stream.asked_do[option]) {
            stream.asked_do[option] = false;
            reply(stream, kTelnetDont, option);
        }
        break;
    default:
        break;
    }
}

// A whole subnegotiation, IAC SB ... IAC SE taken off, IAC IAC undone.
void on_subnegotiation(TelnetStream& stream)
{
    if (stream.sub_size < 2 || stream.sub[0] != kOptionComPort || stream.sub[1] < kComPortServerOffset)
        return;
    const std::size_t command = stream.sub[1] - kComPortServerOffset;
    if (command >= kComPortCommandCount)
        return;   // notifications of line and modem state, flow control
    ComPortAnswer& answer = stream.answers[command];
    answer.size = stream.sub_size - 2 > sizeof answer.value ? sizeof answer.value : stream.sub_size - 2;
    std::memcpy(answer.value, stream.sub + 2, answer.size);
    answer.arrived = true;
    // Everything the device sent before the purge took effect came before
    // its answer in the stream.
    if (command == kComPortPurgeData && stream.purge_pending)
        stream.data_begin = stream.data_end;
}

void keep_data(TelnetStream& stream, std::uint8_t byte)
{
    if (stream.data_end < sizeof stream.data)
        stream.data[stream.data_end++] = byte;
}

void keep_sub(TelnetStream& stream, std::uint8_t byte)
{
    if (stream.sub_size < sizeof stream.sub)
        stream.sub[stream.sub_size++] = byte;
}

}   // namespace

void telnet_start(TelnetStream& stream)
{
    stream = TelnetStream{};
    stream.will[kOptionBinary] = stream.will[kOptionSuppressGoAhead] = stream.will[kOptionComPort] = true;
    stream.asked_do[kOptionBinary] = stream.asked_do[kOptionSuppressGoAhead] = true;
    reply(stream, kTelnetWill, kOptionBinary);
    reply(stream, kTelnetDo, kOptionBinary);
    reply(stream, kTelnetWill, kOptionSuppressGoAhead);
    reply(stream, kTelnetDo, kOptionSuppressGoAhead);
    reply(stream, kTelnetWill, kOptionComPort);
}

std::size_t telnet_room(TelnetStream& stream)
{
    if (stream.data_begin == stream.data_end)
        stream.data_begin = stream.data_end = 0;
    if (stream.data_begin > 0) {
        std::memmove(stream.data, stream.data + stream.data_begin, stream.data_end - stream.data_begin);
        stream.data_end -= stream.data_begin;
        stream.data_begin = 0;
    }
    return sizeof stream.data - stream.data_end;
}

void telnet_take(TelnetStream& stream, const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (stream.state) {
        case TelnetState::data:
            if (byte == kTelnetIac)
                stream.state = TelnetState::command;
            else
                keep_data(stream, byte);
            break;
        case TelnetState::command:
            stream.state = TelnetState::data;
            if (byte == kTelnetIac) {
                keep_data(stream, kTelnetIac);
            } else if (byte >= kTelnetWill) {
                stream.verb = byte;
                stream.state = TelnetState::option;
            } else if (byte == kTelnetSb) {
                stream.sub_size = 0;
                stream.state = TelnetState::sub;
            }
            // Any other command (NOP, GA, a stray SE) carries nothing here.
            break;
        case TelnetState::option:
            stream.state = TelnetState::data;
            on_negotiation(stream, stream.verb, byte);
            break;
        case TelnetState::sub:
            if (byte == kTelnetIac)
                stream.state = TelnetState::sub_command;
            else
                keep_sub(stream, byte);
            break;
        case TelnetState::sub_command:
            if (byte == kTelnetIac) {
                keep_sub(stream, kTelnetIac);
                stream.state = TelnetState::sub;
            } else {
                // IAC SE ends it; anything else after IAC ends it as well.
                on_subnegotiation(stream);
                stream.state = TelnetState::data;
            }
            break;
        }
    }
}
