#pragma once

// The framing every command of the boot loader's USART protocol uses, the
// synchronisation and GET. A command is its code and the code's complement,
// an address is four bytes (most significant first) and their XOR, and every
// step is answered with one ACK.
//
// Who prints: nobody here; the step in ops/ that uses these completes its
// line.
//
// Short counts: every receive waits until the bytes asked for have come or
// the read timeout in force has passed. A reply that comes short counts as no
// reply: a missing ACK and a silent device both end as false; GET alone
// says which way its reply failed. Sends are not checked: bytes that did not go out get no ACK.

#include <cstdint>

#include "port/port.h"
#include "protocol/exchange.h"

constexpr std::uint8_t kMaxCommands = 18;

// The reply to GET.
struct BootLoaderInfo {
    std::uint8_t command_count = 0;
    std::uint8_t version = 0;
    std::uint8_t commands[kMaxCommands] = {};
};

// True when the step's answer is ACK (see read_reply).
bool read_ack(PortHandle port);

// Discards what came in before it, a late or stray byte that would
// otherwise pass for its answer, then sends the command.
void send_command(PortHandle port, std::uint8_t code);
void send_address(PortHandle port, std::uint32_t address);

// Discards what the device sent so far, sends 0x7F and gives the answer:
// ACK from a boot loader that has just started, NACK from one that was
// synchronised already, or silence.
Reply synchronisation_reply(PortHandle port);

// Once the device has been reset into its boot loader: discards what it sent
// so far and sends 0x7F. True when the boot loader answered with ACK, or with
// NACK, as one that is synchronised already does.
bool synchronise(PortHandle port);

// How GET went: the list read whole, or where it went wrong.
enum class GetOutcome {
    listed,
    refused,      // NACK, to the command or at the reply's end
    unanswered,   // nothing at all
    cut_short,    // the ACK, then less than the reply announced, or no closing ACK
    too_long,     // a list of more than kMaxCommands codes
};

// GET: the version and the command list into info, and how it went.
GetOutcome get_command_list(PortHandle port, BootLoaderInfo& info);

// The same, true when the list was read whole.
bool read_command_list(PortHandle port, BootLoaderInfo& info);

// True when the GET reply lists the command.
bool offers_command(const BootLoaderInfo& info, std::uint8_t code);
