#include "protocol/write_protection.h"

#include "protocol/boot_loader.h"

Reply request_write_unprotect(PortHandle port)
{
    send_command(port, kCommandWriteUnprotect);
    return read_reply(port);
}

Reply request_write_protect(PortHandle port, const std::uint8_t* codes, std::size_t count)
{
    send_command(port, kCommandWriteProtect);
    const Reply answer = read_reply(port);
    if (answer != Reply::ack)
        return answer;
    std::uint8_t frame[1 + 256 + 1];
    std::size_t size = 0;
    frame[size++] = static_cast<std::uint8_t>(count - 1);
    for (std::size_t i = 0; i < count; ++i)
        frame[size++] = codes[i];
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < size; ++i)
        check ^= frame[i];
    frame[size++] = check;
    // Unchecked: bytes that did not go out get no ACK, which the wait shows.
    send_bytes(port, frame, size);
    return answer;
}
