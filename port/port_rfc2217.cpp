// A serial port on another host, as ser2net or a test farm serves it: a TCP
// connection that speaks telnet (RFC 854) with the COM-PORT-OPTION of
// RFC 2217, which carries the line settings and the control lines. The
// device's bytes travel in telnet's BINARY mode (RFC 856), with go-ahead
// suppressed (RFC 858), and a 0xFF byte doubled both ways; the stream is
// taken apart in telnet_stream.cpp.
//
// The calls keep the meaning they have on a local port: timeouts count from
// the moment the bytes sent are on the device's wire, a connection that
// stalls is a silent device, and one the server closes is an adapter that
// went away. Every wait ends at its deadline, however much the server sends
// meanwhile.

#include "port/port_backend.h"

#include <cstdio>
#include <cstring>

#include "port/socket.h"
#include "port/telnet_stream.h"

namespace {

// COM-PORT-OPTION commands (RFC 2217) and their values.
constexpr std::uint8_t kSetBaudrate = 1;
constexpr std::uint8_t kSetDatasize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopsize = 4;
constexpr std::uint8_t kSetControl = 5;

constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kControlNoFlowControl = 1;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;
constexpr std::uint8_t kPurgeReceived = 1;   // the access server's receive buffer

// How long the server may take: to accept the connection (with the name
// looked up), to agree to COM-PORT-OPTION and BINARY (a server that does not
// speak telnet never answers), to answer the line settings, and to confirm
// a purge.
constexpr std::uint64_t kConnectMs = 3000;
constexpr std::uint64_t kAgreeMs = 1000;
constexpr std::uint64_t kAnswerMs = 2000;
constexpr std::uint64_t kPurgeMs = 250;
// A server that serves a port without modem lines (ser2net on a
// pseudo-terminal) never confirms DTR or RTS: after the first wait for a
// confirmation that does not come, the run goes on without waiting, and the
// boot loader's answer shows whether the reset worked.
constexpr std::uint64_t kControlConfirmMs = 50;
// Dropping what has arrived takes at most this many reads, even from a
// server that never stops sending.
constexpr int kDiscardReads = 16;

constexpr std::uint64_t kBitsPerFrame = 11;   // start bit, 8 data bits, parity bit, stop bit

// One network port per run.
struct NetworkPort {
    SocketHandle socket = kNoSocket;
    bool closed = false;
    PortTimeouts timeouts = {0, 0, 0, 0};
    std::uint32_t baud = 0;
    // When the bytes sent so far are all on the device's wire, by the line speed.
    std::uint64_t wire_idle_ms = 0;
    bool control_unconfirmed = false;
    TelnetStream stream;
};

NetworkPort network;

std::uint64_t later(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a : b;
}

// The deadline of an operation on size bytes: multiplier * size + constant ms after start.
std::uint64_t deadline_for(std::uint64_t start, std::uint32_t multiplier, std::size_t size,
                           std::uint32_t constant)
{
    return start + std::uint64_t{multiplier} * size + constant;
}

bool before(std::uint64_t deadline_ms)
{
    return socket_clock_ms() < deadline_ms;
}

void send_raw(const std::uint8_t* bytes, std::size_t size)
{
    if (network.closed || size == 0)
        return;
    if (socket_send(network.socket, bytes, size, socket_clock_ms() + kAnswerMs) != size)
        network.closed = true;
}

// What the stream owes the server's negotiation, sent.
void send_replies()
{
    send_raw(network.stream.reply, network.stream.reply_size);
    network.stream.reply_size = 0;
}

// IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF in the value
// doubled: a four-byte value of 0xFF throughout takes eight.
void send_com_port(std::uint8_t command, const std::uint8_t* value, std::size_t size)
{
    std::uint8_t frame[4 + 2 * 4 + 2] = {kTelnetIac, kTelnetSb, kOptionComPort, command};
    std::size_t length = 4;
    for (std::size_t i = 0; i < size && i < 4; ++i) {
        frame[length++] = value[i];
        if (value[i] == kTelnetIac)
            frame[length++] = kTelnetIac;
    }
    frame[length++] = kTelnetIac;
    frame[length++] = kTelnetSe;
    network.stream.answers[command].arrived = false;
    send_raw(frame, length);
}

void send_com_port_byte(std::uint8_t command, std::uint8_t value)
{
    send_com_port(command, &value, 1);
}

// One read of what the server sent, waiting until deadline_ms for something
// (a deadline already passed takes only what has arrived). False when
// nothing came, or the connection is gone.
bool take_from_server(std::uint64_t deadline_ms)
{
    if (network.closed)
        return false;
    const std::size_t room = telnet_room(network.stream);
    if (room == 0)
        return false;
    std::uint8_t bytes[kTelnetDataSize];
    std::size_t received = 0;
    const SocketRead read = socket_receive(network.socket, bytes, room, deadline_ms, received);
    if (read == SocketRead::closed)
        network.closed = true;
    if (read != SocketRead::data)
        return false;
    telnet_take(network.stream, bytes, received);
    send_replies();
    return true;
}

// Reads until done() holds or deadline_ms passes; whether it holds.
template <typename Done>
bool wait_until(Done done, std::uint64_t deadline_ms)
{
    while (!done() && take_from_server(deadline_ms) && before(deadline_ms)) {
    }
    return done();
}

bool answered(std::uint8_t command)
{
    return network.stream.answers[command].arrived;
}

bool answered_with(std::uint8_t command, const std::uint8_t* value, std::size_t size)
{
    const ComPortAnswer& answer = network.stream.answers[command];
    return answer.arrived && answer.size == size && std::memcmp(answer.value, value, size) == 0;
}

// "rfc2217://host:port", host in brackets for an IPv6 address: host and
// port as the resolver takes them. The port is a decimal number, leading
// zeros and all.
bool split_name(const char* name, char* host, std::size_t host_size, char* port, std::size_t port_size)
{
    const char* start = name + std::strlen("rfc2217://");
    const char* colon = std::strrchr(start, ':');
    if (colon == nullptr)
        return false;
    const char* host_end = colon;
    if (*start == '[' && colon > start && colon[-1] == ']') {
        ++start;
        --host_end;
    }
    const std::size_t host_length = static_cast<std::size_t>(host_end - start);
    if (host_length == 0 || host_length >= host_size)
        return false;
    unsigned number = 0;
    const char* digit = colon + 1;
    for (; *digit >= '0' && *digit <= '9' && number <= 65535; ++digit)
        number = number * 10 + static_cast<unsigned>(*digit - '0');
    if (digit == colon + 1 || *digit != '\0' || number == 0 || number > 65535)
        return false;
    std::memcpy(host, start, host_length);
    host[host_length] = '\0';
    std::snprintf(port, port_size, "%u", number);
    return true;
}

PortFailure failure_of_connect(ConnectFailure failure)
{
    switch (failure) {
    case ConnectFailure::host_unknown:
        return PortFailure::host_unknown;
    case ConnectFailure::name_service_silent:
        return PortFailure::name_service_silent;
    case ConnectFailure::refused:
        return PortFailure::refused;
    case ConnectFailure::no_answer:
        return PortFailure::no_answer;
    case ConnectFailure::none:
    case ConnectFailure::other:
        break;
    }
    return PortFailure::other;
}

PortHandle refuse(PortFailure reason, PortFailure& failure)
{
    socket_close(network.socket);
    network.socket = kNoSocket;
    failure = reason;
    return kInvalidPort;
}

// Whether the server has answered all that the open asks for.
bool negotiated()
{
    const TelnetStream& stream = network.stream;
    return stream.com_port != TelnetAgreement::unanswered &&
           stream.binary_to_server != TelnetAgreement::unanswered &&
           stream.binary_from_server != TelnetAgreement::unanswered;
}

// What the server sent as the device's bytes while the line was being set
// up: a server that cannot serve the port may say why in a line of text
// ("Port already in use"). Kept when it is such a line of printable text.
void keep_what_server_said(char* said, std::size_t size)
{
    said[0] = '\0';
    const TelnetStream& stream = network.stream;
    std::size_t length = 0;
    for (std::size_t i = stream.data_begin; i < stream.data_end; ++i) {
        const std::uint8_t byte = stream.data[i];
        if (byte == '\r' || byte == '\n')
            break;
        if (byte < 0x20 || byte > 0x7E || length + 1 >= size) {
            said[0] = '\0';
            return;
        }
        said[length++] = static_cast<char>(byte);
    }
    said[length] = '\0';
}

}   // namespace

bool network_port_owns(PortHandle port)
{
    return port != kInvalidPort && network.socket != kNoSocket && port == network.socket;
}

PortHandle network_port_open(const char* name, PortFailure& failure)
{
    char host[256];
    char port[8];
    if (!split_name(name, host, sizeof host, port, sizeof port)) {
        failure = PortFailure::host_unknown;
        return kInvalidPort;
    }
    if (network.socket != kNoSocket)
        socket_close(network.socket);
    network = NetworkPort{};
    const std::uint64_t deadline = socket_clock_ms() + kConnectMs;
    ConnectFailure connect_failure = ConnectFailure::none;
    network.socket = socket_connect(host, port, deadline, connect_failure);
    if (network.socket == kNoSocket)
        return refuse(failure_of_connect(connect_failure), failure);

    telnet_start(network.stream);
    send_replies();
    wait_until(negotiated, socket_clock_ms() + kAgreeMs);
    const TelnetStream& stream = network.stream;
    // Unanswered is not refused: a busy host's server may answer later.
    if (stream.com_port != TelnetAgreement::agreed)
        return refuse(network.closed                                      ? PortFailure::closed_by_server
                      : stream.com_port == TelnetAgreement::unanswered ? PortFailure::negotiation_unanswered
                                                                        : PortFailure::not_rfc2217,
                      failure);
    // Without BINARY both ways telnet's rules for text apply: a CR from the
    // device arrives as CR NUL, and the data would be changed unseen.
    if (stream.binary_to_server != TelnetAgreement::agreed || stream.binary_from_server != TelnetAgreement::agreed)
        return refuse(network.closed ? PortFailure::closed_by_server : PortFailure::not_binary, failure);
    failure = PortFailure::none;
    return network.socket;
}

bool network_port_set_line(PortHandle, std::uint32_t baud, LineFailure& failure)
{
    failure = LineFailure{};
    if (baud == 0) {
        failure.fault = LineFault::refused;   // 0 asks the server for its rate and sets none
        return false;
    }
    const std::uint8_t rate[4] = {static_cast<std::uint8_t>(baud >> 24),
                                  static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 8),
                                  static_cast<std::uint8_t>(baud)};
    struct Request {
        std::uint8_t command;
        std::uint8_t value;   // 0 for the rate
        LineSetting setting;
    };
    static constexpr Request kRequests[] = {
        {kSetBaudrate, 0, LineSetting::rate},
        {kSetDatasize, 8, LineSetting::data_bits},
        {kSetParity, kParityEven, LineSetting::parity},
        {kSetStopsize, 1, LineSetting::stop_bits},
        {kSetControl, kControlNoFlowControl, LineSetting::flow_control},
    };
    send_com_port(kSetBaudrate, rate, sizeof rate);
    for (const Request& request : kRequests)
        if (request.command != kSetBaudrate)
            send_com_port_byte(request.command, request.value);
    // The server answers each with what is in force; a rate it could not
    // make, like a local driver's, is no line to the device, and so is any
    // other setting it does not take.
    const std::uint64_t start = socket_clock_ms();
    const bool all_answered = wait_until(
        [] {
            for (const Request& request : kRequests)
                if (!answered(request.command))
                    return false;
            return true;
        },
        start + kAnswerMs);
    for (const Request& request : kRequests) {
        const bool as_asked = request.command == kSetBaudrate
                                  ? answered_with(request.command, rate, sizeof rate)
                                  : answered_with(request.command, &request.value, 1);
        if (as_asked)
            continue;
        failure.setting = request.setting;
        if (network.closed && !all_answered)
            failure.fault = LineFault::closed;
        else if (!answered(request.command))
            failure.fault = LineFault::unanswered;
        else
            failure.fault = LineFault::refused;
        failure.waited_ms = static_cast<std::uint32_t>(socket_clock_ms() - start);
        keep_what_server_said(failure.said, sizeof failure.said);
        return false;
    }
    network.baud = baud;
    return true;
}

bool network_port_set_timeouts(PortHandle, const PortTimeouts& timeouts)
{
    network.timeouts = timeouts;
    return !network.closed;
}

bool network_port_set_lines(PortHandle, ControlLines lines)
{
    // RFC 2217 sets one line a command: RTS, then DTR, back to back, as a
    // local port on Windows does. The server answers them in order, so
    // DTR's answer is the last.
    send_com_port_byte(kSetControl, lines.rts ? kControlRtsOn : kControlRtsOff);
    const std::uint8_t dtr = lines.dtr ? kControlDtrOn : kControlDtrOff;
    send_com_port_byte(kSetControl, dtr);
    // The pauses between the line changes count from the moment the server
    // has made them, as on a local port.
    const auto confirmed = [dtr] { return answered_with(kSetControl, &dtr, 1); };
    if (!network.control_unconfirmed && !wait_until(confirmed, socket_clock_ms() + kControlConfirmMs))
        network.control_unconfirmed = true;
    return confirmed();
}

bool network_port_discard_input(PortHandle)
{
    // The server's buffer is purged, and what it sent before lies between
    // here and the purge's answer; after a purge that is not answered, what
    // has arrived here is dropped all the same.
    TelnetStream& stream = network.stream;
    stream.data_begin = stream.data_end;
    stream.purge_pending = true;
    send_com_port_byte(kComPortPurgeData, kPurgeReceived);
    const bool purged = wait_until([] { return answered(kComPortPurgeData); }, socket_clock_ms() + kPurgeMs);
    stream.purge_pending = false;
    stream.data_begin = stream.data_end;
    return purged;
}

bool network_port_discard_received(PortHandle)
{
    // What the socket holds already is taken and dropped, without waiting.
    TelnetStream& stream = network.stream;
    for (int read = 0; read < kDiscardReads; ++read) {
        stream.data_begin = stream.data_end;
        if (!take_from_server(0))
            break;
    }
    stream.data_begin = stream.data_end;
    return !network.closed;
}

std::size_t network_port_send(PortHandle, const std::uint8_t* data, std::size_t size)
{
    const std::uint64_t now = socket_clock_ms();
    const std::uint64_t deadline =
        deadline_for(now, network.timeouts.write_multiplier, size, network.timeouts.write_constant);
    std::size_t sent = 0;
    while (sent < size && !network.closed) {
        // 0xFF goes out as IAC IAC, so a chunk doubles at most.
        std::uint8_t chunk[512];
        std::size_t length = 0;
        std::size_t taken = 0;
        while (sent + taken < size && length + 2 <= sizeof chunk) {
            const std::uint8_t byte = data[sent + taken++];
            chunk[length++] = byte;
            if (byte == kTelnetIac)
                chunk[length++] = kTelnetIac;
        }
        if (socket_send(network.socket, chunk, length, deadline) != length)
            break;   // the server is gone or stalled: the rest of the chunk is lost with it
        sent += taken;
    }
    // The server sends them on at the line speed: until then the device cannot answer.
    const std::uint32_t baud = network.baud != 0 ? network.baud : 9600;
    network.wire_idle_ms = later(now, network.wire_idle_ms) + (sent * kBitsPerFrame * 1000 + baud - 1) / baud;
    return sent;
}

std::size_t network_port_receive(PortHandle, std::uint8_t* data, std::size_t size)
{
    const std::uint64_t start = later(socket_clock_ms(), network.wire_idle_ms);
    const std::uint64_t deadline =
        deadline_for(start, network.timeouts.read_multiplier, size, network.timeouts.read_constant);
    TelnetStream& stream = network.stream;
    std::size_t received = 0;
    for (bool more = true;;) {
        const std::size_t ready = stream.data_end - stream.data_begin;
        const std::size_t taken = ready < size - received ? ready : size - received;
        std::memcpy(data + received, stream.data + stream.data_begin, taken);
        stream.data_begin += taken;
        received += taken;
        if (received == size || !more)
            return received;
        more = take_from_server(deadline) && before(deadline);
    }
}
