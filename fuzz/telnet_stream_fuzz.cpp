// What a network port's server sends, as the port takes it apart: the
// input is the server's bytes, read in pieces of the sizes the first byte
// chooses. Nothing may be read or written out of bounds, the device's bytes
// never outnumber the server's, and the replies owed to the negotiation stay
// within what one connection can owe, however the server goes on.
//
// With the first byte odd the input is the device's bytes instead, sent on
// as a server sends them: 0xFF doubled, and telnet commands between them
// (option negotiation, NOP, subnegotiations with 0xFF in them, split
// anywhere). Exactly the device's bytes must come out, in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/telnet_stream.h"

namespace {

TelnetStream stream;

// Telnet commands a server puts between the device's bytes.
const std::vector<std::uint8_t> kCommands[] = {
    {kTelnetIac, 241},                                                 // NOP
    {kTelnetIac, kTelnetWill, 1},                                      // WILL ECHO
    {kTelnetIac, kTelnetDo, 24},                                       // DO TERMINAL-TYPE
    {kTelnetIac, kTelnetDo, kOptionComPort},                           // DO COM-PORT-OPTION
    {kTelnetIac, kTelnetSb, kOptionComPort, 107, 0x30, kTelnetIac, kTelnetSe},   // NOTIFY-MODEMSTATE
    {kTelnetIac, kTelnetSb, kOptionComPort, 101, 0, 0, kTelnetIac, kTelnetIac, kTelnetIac, kTelnetSe},
    {kTelnetIac, kTelnetSb, 24, 1, kTelnetIac, kTelnetSe},             // another option's subnegotiation
};

// Feeds bytes in pieces of piece bytes (at most what fits), taking the
// device's bytes out after each and counting the replies.
void feed(const std::vector<std::uint8_t>& bytes, std::size_t piece, std::vector<std::uint8_t>& device,
          std::size_t& replies)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t room = telnet_room(stream);
        if (room == 0)
            std::abort();   // the device's bytes are taken after every piece
        std::size_t size = bytes.size() - at < piece ? bytes.size() - at : piece;
        size = size < room ? size : room;
        const std::size_t before = stream.data_end;
        telnet_take(stream, bytes.data() + at, size);
        if (stream.data_end < stream.data_begin || stream.data_end > sizeof stream.data ||
            stream.data_end - before > size || stream.sub_size > sizeof stream.sub ||
            stream.reply_size > sizeof stream.reply || stream.reply_size % 3 != 0)
            std::abort();
        for (const ComPortAnswer& answer : stream.answers)
            if (answer.size > sizeof answer.value)
                std::abort();
        device.insert(device.end(), stream.data + stream.data_begin, stream.data + stream.data_end);
        stream.data_begin = stream.data_end;
        replies += stream.reply_size;
        stream.reply_size = 0;
        at += size;
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    telnet_start(stream);
    std::size_t replies = stream.reply_size;
    stream.reply_size = 0;
    const std::size_t piece = 1 + (data[0] >> 1);
    std::vector<std::uint8_t> device;
    if ((data[0] & 1) == 0) {
        const std::vector<std::uint8_t> server(data + 1, data + size);
        feed(server, piece, device, replies);
        if (device.size() > server.size() || replies > kTelnetReplySize)
            std::abort();
        return 0;
    }
    // The device's bytes, with a command after each byte whose low bits ask for one.
    const std::vector<std::uint8_t> sent(data + 1, data + size);
    std::vector<std::uint8_t> server;
    for (const std::uint8_t byte : sent) {
        server.push_back(byte);
        if (byte == kTelnetIac)
            server.push_back(kTelnetIac);
        if ((byte & 7) == 5) {
            const std::vector<std::uint8_t>& command = kCommands[(byte >> 3) % (sizeof kCommands / sizeof kCommands[0])];
            server.insert(server.end(), command.begin(), command.end());
        }
    }
    feed(server, piece, device, replies);
    if (device != sent || replies > kTelnetReplySize)
        std::abort();
    return 0;
}
