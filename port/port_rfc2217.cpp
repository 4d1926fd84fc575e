// A serial port on another host, as ser2net or a test farm serves it: a TCP
// connection that speaks telnet (RFC 854) with the COM-PORT-OPTION of
// RFC 2217, which carries the line settings and the control lines. The
// device's bytes travel in telnet's BINARY mode (RFC 856), with go-ahead
// suppressed (RFC 858), and a 0xFF byte doubled both ways.
//
// The calls keep the meaning they have on a local port: timeouts count from
// the moment the bytes sent are on the device's wire, a connection that
// stalls is a silent device, and one the server closes is an adapter that
// went away.

#include "port/port_backend.h"

#include <cstring>
#include <initializer_list>

#include "port/socket.h"

namespace {

// Telnet (RFC 854) and its options.
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands (RFC 2217), as the client sends them; the server
// answers each with the code plus 100 and the value in force.
constexpr std::uint8_t kSetBaudrate = 1;
constexpr std::uint8_t kSetDatasize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopsize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;
constexpr std::size_t kCommandCount = 13;

constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kControlNoFlowControl = 1;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;
constexpr std::uint8_t kPurgeReceived = 1;   // the access server's receive buffer

// How long the server may take: to accept the connection, to agree to
// COM-PORT-OPTION (a server that does not speak telnet never answers), to
// answer the line settings, and to confirm a purge.
constexpr std::uint64_t kConnectMs = 3000;
constexpr std::uint64_t kAgreeMs = 1000;
constexpr std::uint64_t kAnswerMs = 2000;
constexpr std::uint64_t kPurgeMs = 250;
// A server that serves a port without modem lines (ser2net on a
// pseudo-terminal) never confirms DTR or RTS: after the first wait for a
// confirmation that does not come, the run goes on without waiting, and the
// boot loader's answer shows whether the reset worked.
constexpr std::uint64_t kControlConfirmMs = 50;

constexpr std::uint64_t kBitsPerFrame = 11;   // start bit, 8 data bits, parity bit, stop bit

enum class Telnet { data, command, option, sub, sub_command };

// The value of the latest answer to one command.
struct Answer {
    bool arrived = false;
    std::size_t size = 0;
    std::uint8_t value[4] = {};
};

// One network port per run.
struct NetworkPort {
    SocketHandle socket = kNoSocket;
    bool closed = false;
    PortTimeouts timeouts = {0, 0, 0, 0};
    std::uint32_t baud = 0;
    // When the bytes sent so far are all on the device's wire, by the line speed.
    std::uint64_t wire_idle_ms = 0;

    // The received stream, parsed across reads.
    Telnet state = Telnet::data;
    std::uint8_t verb = 0;
    std::uint8_t sub[32] = {};
    std::size_t sub_size = 0;

    // The device's bytes, taken out of the stream and not yet received.
    std::uint8_t data[4096] = {};
    std::size_t data_begin = 0;
    std::size_t data_end = 0;

    bool com_port_agreed = false;
    bool com_port_refused = false;
    bool purge_pending = false;
    bool control_unconfirmed = false;
    // What this side has said of its own options (WILL) and the server's (DO).
    bool will[256] = {};
    bool asked_do[256] = {};
    Answer answers[kCommandCount] = {};
};

NetworkPort network;

bool ours(std::uint8_t option)
{
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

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

void send_raw(const std::uint8_t* bytes, std::size_t size)
{
    if (network.closed)
        return;
    if (socket_send(network.socket, bytes, size, socket_clock_ms() + kAnswerMs) != size)
        network.closed = true;
}

void send_negotiation(std::uint8_t verb, std::uint8_t option)
{
    const std::uint8_t frame[3] = {kIac, verb, option};
    send_raw(frame, sizeof frame);
}

// IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF in the value doubled.
void send_com_port(std::uint8_t command, const std::uint8_t* value, std::size_t size)
{
    std::uint8_t frame[3 + 2 * 4 + 2] = {kIac, kSb, kOptionComPort};
    std::size_t length = 3;
    frame[length++] = command;
    for (std::size_t i = 0; i < size; ++i) {
        frame[length++] = value[i];
        if (value[i] == kIac)
            frame[length++] = kIac;
    }
    frame[length++] = kIac;
    frame[length++] = kSe;
    network.answers[command].arrived = false;
    send_raw(frame, length);
}

void send_com_port_byte(std::uint8_t command, std::uint8_t value)
{
    send_com_port(command, &value, 1);
}

// The server's WILL, WONT, DO or DONT. This side offers BINARY, SGA and
// COM-PORT-OPTION and asks for BINARY and SGA; it refuses every other
// option once, and acknowledges a withdrawal once, so that no answer
// starts a loop.
void on_negotiation(std::uint8_t verb, std::uint8_t option)
{
    switch (verb) {
    case kDo:
        if (option == kOptionComPort)
            network.com_port_agreed = true;
        if (!ours(option) && !network.will[option]) {
            network.will[option] = true;   // refused once: never again
            send_negotiation(kWont, option);
        }
        break;
    case kDont:
        if (option == kOptionComPort)
            network.com_port_refused = true;
        if (ours(option) && network.will[option]) {
            network.will[option] = false;
            send_negotiation(kWont, option);
        }
        break;
    case kWill:
        if (option != kOptionBinary && option != kOptionSuppressGoAhead && !network.asked_do[option]) {
            network.asked_do[option] = true;   // refused once: never again
            send_negotiation(kDont, option);
        }
        break;
    case kWont:
        if ((option == kOptionBinary || option == kOptionSuppressGoAhead) && network.asked_do[option]) {
            network.asked_do[option] = false;
            send_negotiation(kDont, option);
        }
        break;
    default:
        break;
    }
}

// A whole subnegotiation, IAC SB ... IAC SE taken off, IAC IAC undone.
void on_subnegotiation()
{
    if (network.sub_size < 2 || network.sub[0] != kOptionComPort || network.sub[1] < kServerOffset)
        return;
    const std::size_t command = network.sub[1] - kServerOffset;
    if (command >= kCommandCount)
        return;   // notifications of line and modem state, flow control
    Answer& answer = network.answers[command];
    answer.size = network.sub_size - 2 > sizeof answer.value ? sizeof answer.value : network.sub_size - 2;
    std::memcpy(answer.value, network.sub + 2, answer.size);
    answer.arrived = true;
    // Everything the device sent before the purge took effect came before
    // its answer in the stream.
    if (command == kPurgeData && network.purge_pending)
        network.data_begin = network.data_end;
}

void keep_data(std::uint8_t byte)
{
    network.data[network.data_end++] = byte;
}

// Telnet commands out, wherever they fall; the device's bytes kept.
void parse(const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (network.state) {
        case Telnet::data:
            if (byte == kIac)
                network.state = Telnet::command;
            else
                keep_data(byte);
            break;
        case Telnet::command:
            network.state = Telnet::data;
            if (byte == kIac) {
                keep_data(kIac);
            } else if (byte >= kWill) {
                network.verb = byte;
                network.state = Telnet::option;
            } else if (byte == kSb) {
                network.sub_size = 0;
                network.state = Telnet::sub;
            }
            // Any other command (NOP, GA, a stray SE) carries nothing here.
            break;
        case Telnet::option:
            network.state = Telnet::data;
            on_negotiation(network.verb, byte);
            break;
        case Telnet::sub:
            if (byte == kIac)
                network.state = Telnet::sub_command;
            else if (network.sub_size < sizeof network.sub)
                network.sub[network.sub_size++] = byte;
            break;
        case Telnet::sub_command:
            if (byte == kIac) {
                if (network.sub_size < sizeof network.sub)
                    network.sub[network.sub_size++] = kIac;
                network.state = Telnet::sub;
            } else {
                // IAC SE ends it; anything else after IAC ends it as well.
                on_subnegotiation();
                network.state = Telnet::data;
            }
            break;
        }
    }
}

// Reads what the server sent, waiting until deadline_ms for something.
// False when nothing came by then, or the connection is gone.
bool take_from_server(std::uint64_t deadline_ms)
{
    if (network.closed)
        return false;
    if (network.data_begin == network.data_end)
        network.data_begin = network.data_end = 0;
    if (network.data_begin > 0) {
        std::memmove(network.data, network.data + network.data_begin, network.data_end - network.data_begin);
        network.data_end -= network.data_begin;
        network.data_begin = 0;
    }
    // Each byte read gives at most one byte of data, so what is read always fits.
    const std::size_t room = sizeof network.data - network.data_end;
    if (room == 0)
        return false;
    std::uint8_t bytes[sizeof network.data];
    std::size_t received = 0;
    const SocketRead read = socket_receive(network.socket, bytes, room, deadline_ms, received);
    if (read == SocketRead::closed)
        network.closed = true;
    if (read != SocketRead::data)
        return false;
    parse(bytes, received);
    return true;
}

// Waits for the answer to command until deadline_ms.
bool wait_for_answer(std::uint8_t command, std::uint64_t deadline_ms)
{
    while (!network.answers[command].arrived)
        if (!take_from_server(deadline_ms))
            return false;
    return true;
}

bool answered_with(std::uint8_t command, const std::uint8_t* value, std::size_t size)
{
    const Answer& answer = network.answers[command];
    return answer.arrived && answer.size == size && std::memcmp(answer.value, value, size) == 0;
}

bool answered_with_byte(std::uint8_t command, std::uint8_t value)
{
    return answered_with(command, &value, 1);
}

// "rfc2217://host:port", host in brackets for an IPv6 address: host and
// port as the resolver takes them.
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
    const std::size_t port_length = std::strlen(colon + 1);
    if (host_length == 0 || host_length >= host_size || port_length == 0 || port_length >= port_size)
        return false;
    std::memcpy(host, start, host_length);
    host[host_length] = '\0';
    std::memcpy(port, colon + 1, port_length + 1);
    return true;
}

PortFailure failure_of_connect(ConnectFailure failure)
{
    switch (failure) {
    case ConnectFailure::host_unknown:
        return PortFailure::host_unknown;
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

    // BINARY both ways, go-ahead suppressed both ways, and the serial port's
    // own option, which the server must agree to with DO.
    network.will[kOptionBinary] = network.will[kOptionSuppressGoAhead] = network.will[kOptionComPort] = true;
    network.asked_do[kOptionBinary] = network.asked_do[kOptionSuppressGoAhead] = true;
    const std::uint8_t offer[] = {kIac, kWill, kOptionBinary,          kIac, kDo, kOptionBinary,
                                  kIac, kWill, kOptionSuppressGoAhead, kIac, kDo, kOptionSuppressGoAhead,
                                  kIac, kWill, kOptionComPort};
    send_raw(offer, sizeof offer);
    const std::uint64_t agree_deadline = socket_clock_ms() + kAgreeMs;
    while (!network.com_port_agreed && !network.com_port_refused)
        if (!take_from_server(agree_deadline))
            break;
    if (!network.com_port_agreed || network.com_port_refused)
        return refuse(network.closed ? PortFailure::closed_by_server : PortFailure::not_rfc2217, failure);
    failure = PortFailure::none;
    return network.socket;
}

bool network_port_set_line(PortHandle, std::uint32_t baud)
{
    if (baud == 0)
        return false;   // 0 asks the server for its rate and sets none
    const std::uint8_t rate[4] = {static_cast<std::uint8_t>(baud >> 24),
                                  static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 8),
                                  static_cast<std::uint8_t>(baud)};
    send_com_port(kSetBaudrate, rate, sizeof rate);
    send_com_port_byte(kSetDatasize, 8);
    send_com_port_byte(kSetParity, kParityEven);
    send_com_port_byte(kSetStopsize, 1);
    send_com_port_byte(kSetControl, kControlNoFlowControl);
    // The server answers each with what is in force; a rate it could not
    // make, like a local driver's, is no line to the device.
    const std::uint64_t deadline = socket_clock_ms() + kAnswerMs;
    for (const std::uint8_t command : {kSetBaudrate, kSetDatasize, kSetParity, kSetStopsize, kSetControl})
        if (!wait_for_answer(command, deadline))
            return false;
    if (!answered_with(kSetBaudrate, rate, sizeof rate) || !answered_with_byte(kSetDatasize, 8) ||
        !answered_with_byte(kSetParity, kParityEven) || !answered_with_byte(kSetStopsize, 1) ||
        !answered_with_byte(kSetControl, kControlNoFlowControl))
        return false;
    network.baud = baud;
    return true;
}

bool network_port_set_timeouts(PortHandle, const PortTimeouts& timeouts)
{
    network.timeouts = timeouts;
    return !network.closed;
}

bool network_port_set_control(PortHandle, PortLine line, bool set)
{
    std::uint8_t value = set ? kControlRtsOn : kControlRtsOff;
    if (line == PortLine::dtr)
        value = set ? kControlDtrOn : kControlDtrOff;
    send_com_port_byte(kSetControl, value);
    // The pauses between the line changes count from the moment the server
    // has made them, as on a local port.
    if (!network.control_unconfirmed && !wait_for_answer(kSetControl, socket_clock_ms() + kControlConfirmMs))
        network.control_unconfirmed = true;
    return answered_with_byte(kSetControl, value);
}

bool network_port_discard_input(PortHandle)
{
    // The server's buffer is purged, and what it sent before lies between
    // here and the purge's answer; after a purge that is not answered, what
    // has arrived here is dropped all the same.
    network.data_begin = network.data_end;
    network.purge_pending = true;
    send_com_port_byte(kPurgeData, kPurgeReceived);
    const bool purged = wait_for_answer(kPurgeData, socket_clock_ms() + kPurgeMs);
    network.purge_pending = false;
    network.data_begin = network.data_end;
    return purged;
}

bool network_port_discard_received(PortHandle)
{
    // What the socket holds already is taken and dropped, without waiting.
    do
        network.data_begin = network.data_end;
    while (take_from_server(0));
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
            if (byte == kIac)
                chunk[length++] = kIac;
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
    std::size_t received = 0;
    for (;;) {
        const std::size_t ready = network.data_end - network.data_begin;
        const std::size_t taken = ready < size - received ? ready : size - received;
        std::memcpy(data + received, network.data + network.data_begin, taken);
        network.data_begin += taken;
        received += taken;
        if (received == size || !take_from_server(deadline))
            return received;
    }
}
