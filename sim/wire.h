#pragma once

// The device's serial line: the master side of a pseudo-terminal whose slave
// the host opens as its serial port. A pty has no modem lines, so the host
// closing the port stands for the reset wire: the master then reads EIO.
// With a baud rate set, the line also takes the time a real UART would.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

using WireClock = std::chrono::steady_clock;

struct Board;

// hangup: the host closed the port; closed: the device closed the line
// itself (wire_close), and no host can reach it again.
enum class RxResult { byte, hangup, stop, closed };

struct RxByte {
    std::uint8_t value;
    WireClock::time_point done;   // when its last bit would have arrived
};

struct Wire {
    int master = -1;
    int stop = -1;                           // readable once a stop was asked for (sim/stop_signal.h)
    std::chrono::nanoseconds byte_time{0};   // 11 bits (8E1); 0: no wire time
    std::chrono::milliseconds latency{0};
    std::deque<RxByte> received;
    WireClock::time_point rx_free;      // end of the last byte on the host-to-device line
    WireClock::time_point frame_done;   // end of the last byte the device has taken
    WireClock::time_point tx_free;      // end of the last byte on the device-to-host line
    bool hung_up = false;               // the host closed the port; the session is over
    bool closed = false;                // the device closed the master: the port is gone for good
    // The board served by RFC 2217 (sim/board.h): master is then the
    // connected host's socket, or -1 between hosts.
    Board* board = nullptr;
    // The adapter echoes every byte the host sends; with echo_collides the
    // first echo of the byte echo_collision comes back changed, as by
    // another sender on the line.
    bool echo = false;
    bool echo_collides = false;
    std::uint8_t echo_collision = 0;
};

// A byte the device sends unasked, as a glitch on the line gives: after_ms
// after the host's frame is complete (during the device's work, when that
// lasts longer), or, without after_ms, right after the answer.
struct StrayByte {
    std::uint8_t value;
    std::optional<std::uint32_t> after_ms;
    bool sent = false;
};

// Creates the pty with a raw slave (8 bits, no echo) and sets the pacing.
// Every wait below returns once stop turns readable.
bool wire_open(Wire& wire, int stop, std::uint32_t baud, std::uint32_t latency_ms, std::string& slave_path,
               std::string& error);

// The same wire over the board's network port instead of a pseudo-terminal.
void wire_open_board(Wire& wire, int stop, std::uint32_t baud, std::uint32_t latency_ms, Board& board);

// Waits until a host has sent something; false when asked to stop. No host
// attached costs a 2 ms sleep per poll, not a busy loop.
bool wire_wait_for_host(Wire& wire);

// The next byte from the host, or why there is none.
RxResult wire_receive(Wire& wire, std::uint8_t& value);

// Sends a reply once the host's frame is complete on the wire, after the
// device's own work_ms and the reply latency, paced at the baud rate. With
// pacing, the reply is complete on the host's side at its exact moment, never
// before: the last ~100 us are spun rather than slept.
// Returns false when asked to stop or when the host hung up meanwhile; the
// next wire_receive then says which. A stray byte not yet sent goes with the
// reply, before or after it as it asks, and the reply then follows it.
bool wire_reply(Wire& wire, const std::uint8_t* data, std::size_t size, std::uint32_t work_ms,
                StrayByte* stray = nullptr);

// The device is busy for work_ms once the host's frame is complete (an
// erase, option bytes being reprogrammed) and its USART is not read: every
// byte that arrived meanwhile is lost to an overrun. Returns how many. A
// stray byte due during the work is sent then.
std::size_t wire_busy(Wire& wire, std::uint32_t work_ms, StrayByte* stray = nullptr);

// Closes the master, as an adapter pulled from its socket, linger_ms after
// the last reply is on the wire: the host's port hangs up, and bytes it has
// not read by then are lost. Every later wire_receive says closed, and
// replies go nowhere.
void wire_close(Wire& wire, std::uint32_t linger_ms);

// After a hangup: drops whatever is still queued either way, so the next
// host starts on a quiet line.
void wire_end_session(Wire& wire);
