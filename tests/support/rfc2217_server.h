#pragma once

// A small RFC 2217 server on 127.0.0.1 for the network port's tests: it
// serves one connection at a time, records every telnet option and
// COM-PORT-OPTION command the client sends, in order and with the time it
// came, and passes the device's bytes between the client and a
// pseudo-terminal (vantrel-sim's), doubling 0xFF towards the client as
// telnet does. Its answers can be bent to show how the client copes: no
// COM-PORT-OPTION, no BINARY, no confirmation of the control lines, another
// rate or another line setting, a setting never answered, a connection
// closed at once or after a line of text (as ser2net does when its port is
// busy), telnet commands between the device's bytes, telnet commands
// without end, and a negotiation that starts late.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the server says of BINARY, which the client asks for both ways.
enum class Rfc2217Binary {
    agree,        // WILL and DO
    wont,         // WONT: it sends the device's bytes as telnet text, CR as CR NUL
    dont,         // DONT: it takes the client's bytes as telnet text
    say_nothing,  // neither: by telnet's rules the option stays off both ways
};

struct Rfc2217Behaviour {
    bool agree_com_port = true;      // DO COM-PORT-OPTION to the client's WILL; else DONT
    Rfc2217Binary binary = Rfc2217Binary::agree;
    bool confirm_control = true;     // answers SET-CONTROL for DTR and RTS, as a real port does
    std::uint32_t rate_answer = 0;   // the rate in force after SET-BAUDRATE; 0: the one asked
    bool close_at_once = false;      // closes each connection as soon as it is accepted
    // Each of the device's bytes in a write of its own, with a telnet
    // command before it and a subnegotiation split across two writes after it.
    bool interleave_commands = false;
    // A SET-DATASIZE, SET-PARITY, SET-STOPSIZE or SET-CONTROL for flow
    // control (2 to 5) answered with another value than the one asked: 7
    // data bits, no parity, 2 stop bits, hardware flow control.
    std::uint8_t refuse_setting = 0;
    // A line setting (1 to 5, SET-CONTROL only for flow control) never answered.
    std::uint8_t leave_unanswered = 0;
    // After its negotiation the server sends this text and closes the connection.
    std::string say_and_close = {};
    // IAC NOP without end, as fast as the client takes them, from the negotiation on.
    bool stream_nops = false;
    // Says nothing and reads nothing for this long after it accepts, as a
    // server on a host that is slow to negotiate.
    int negotiation_delay_ms = 0;
    std::string device = {};   // the pseudo-terminal to pass the device's bytes to; none when empty
};

// One thing the client sent: a negotiation ("will 44"), a COM-PORT-OPTION
// command ("set-control 8", "set-baudrate 115200", "purge-data 1"), or the
// device's bytes ("data 7f"), at ms since the server started.
struct Rfc2217Record {
    double ms;
    std::string what;
};

class Rfc2217Server {
public:
    explicit Rfc2217Server(const Rfc2217Behaviour& behaviour);
    ~Rfc2217Server();
    Rfc2217Server(const Rfc2217Server&) = delete;
    Rfc2217Server& operator=(const Rfc2217Server&) = delete;

    // The TCP port it listens on; 0 when it could not start.
    int port() const { return port_; }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    std::vector<Rfc2217Record> records() const;
    // The records that start with prefix, in order.
    std::vector<Rfc2217Record> records_starting(const std::string& prefix) const;

private:
    void serve();
    void serve_client(int client);
    void record(const std::string& what);

    Rfc2217Behaviour behaviour_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::atomic<int> client_{-1};   // shut down as the server stops: no write to it waits on
    mutable std::mutex mutex_;
    std::vector<Rfc2217Record> records_;
    std::thread thread_;
};
