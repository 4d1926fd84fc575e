#include "ops/probe.h"

#include <cstdio>

#include "chip/reset_advice.h"
#include "common/records.h"
#include "common/result.h"
#include "ops/link_start.h"
#include "ops/notes.h"
#include "protocol/boot_loader.h"
#include "protocol/get_id.h"

namespace {

// The first two pauses of the slow-start schedule, after the release of reset.
constexpr std::uint32_t kProbePausesMs[] = {kStartupPausesMs[0], kStartupPausesMs[1]};

// What the tries saw, for the causes that remain when none found a wiring.
struct ProbeLog {
    bool listening_without_reset = false;
    bool any_answer = false;   // an ACK or a NACK came at all: TX and RX are right
    bool fresh_ack = false;    // a reset started the boot loader at least once: BOOT0 rises
};

// The try without a reset: the synchronisation byte at each pause after the
// port's opening, which may itself have started the boot loader.
bool listens_without_reset(PortHandle port)
{
    std::uint32_t waited = 0;
    for (const std::uint32_t pause : kProbePausesMs) {
        port_pause(pause - waited);
        waited = pause;
        if (synchronisation_reply(port) != Reply::silent)
            return true;
    }
    return false;
}

enum class Outcome { silent, listening, unconfirmed, answered };

// One wiring: a reset and the synchronisation at each pause until one
// answers; a fresh ACK is confirmed by a second reset at the same pause.
Outcome try_wiring(PortHandle port, std::uint32_t wiring, ProbeLog& log)
{
    for (const std::uint32_t pause : kProbePausesMs) {
        const Reply reply = enter_boot_mode(port, wiring, pause);
        if (reply == Reply::silent)
            continue;
        log.any_answer = true;
        if (reply == Reply::nack)
            return Outcome::listening;
        log.fresh_ack = true;
        if (enter_boot_mode(port, wiring, pause) != Reply::ack)
            return Outcome::unconfirmed;
        return Outcome::answered;
    }
    return Outcome::silent;
}

const char* outcome_text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::silent:
        return "no answer.";
    case Outcome::listening:
        return "only a boot loader that was already listening answered (NACK).";
    case Outcome::unconfirmed:
        return "an answer that a second reset did not repeat.";
    case Outcome::answered:
        return "the boot loader answered.";
    }
    return "";
}

// The causes no try could rule out, one line each.
void print_causes(const ProbeLog& log)
{
    std::fputs("No -c value reached the boot loader. Check the wiring (README, \"Wiring\" and \"Which -c\").\n"
               "What the tries could not rule out:\n",
               stderr);
    if (!log.any_answer)
        std::fputs("- TX and RX swapped: the adapter's TXD goes to the chip's RX, its RXD to the chip's TX.\n",
                   stderr);
    if (!log.fresh_ack)
        std::fputs("- BOOT0 held low: a jumper or a pull-down stronger than the adapter's line.\n", stderr);
    std::fputs("- A boot loader slower to start than 1 s after the reset (AN2606 gives up to 2.56 s): a "
               "normal run waits for it, so try a run with each -c.\n"
               "- On a G0 or C0, option bytes that make the chip ignore BOOT0 (nBOOT_SEL = 1): the boot "
               "loader then starts only as AN2606's boot pattern for the part says, with nBOOT0 = 0, or "
               "with nBOOT0 = 1 while the flash is empty. A power cycle may help.\n",
               stderr);
}

}   // namespace

int run_probe_operation()
{
    PortHandle port = kInvalidPort;
    if (const int result = open_port(port); result != kResultOk)
        return result;
    ProbeLog log;
    std::fputs("Trying without a reset...", stderr);
    log.listening_without_reset = listens_without_reset(port);
    log.any_answer = log.listening_without_reset;
    std::fprintf(stderr, "%s\n", log.listening_without_reset ? "the boot loader answered." : "no answer.");
    note_stray_bytes();
    if (log.listening_without_reset) {
        // A part that is not named may be one of those not to be reset.
        std::uint16_t product_id = 0;
        if (!read_product_id(port, product_id)) {
            std::fputs("The boot loader was already listening, and GET ID did not name the part: it is not "
                       "reset, as it may be one that is not to be reset while its flash is not programmed "
                       "(AN2606). Probe it after a power cycle into the program.\n",
                       stderr);
            note_echo();
            return kResultErase;
        }
        if (avoids_resets_while_empty(product_id)) {
            std::fprintf(stderr,
                         "The boot loader was already listening, on a part (ID 0x%03X) that is not to be reset "
                         "while its flash is not programmed (AN2606): the wiring is not probed. Probe it after "
                         "a power cycle into the program.\n",
                         static_cast<unsigned>(product_id));
            note_echo();
            return kResultOk;
        }
    }
    // The -c given first, then the others in order.
    std::uint32_t order[kWiringCount] = {settings.polarity};
    std::size_t count = 1;
    for (std::uint32_t wiring = 0; wiring < kWiringCount; ++wiring)
        if (wiring != settings.polarity)
            order[count++] = wiring;
    for (const std::uint32_t wiring : order) {
        std::fprintf(stderr, "Trying -c%u...", static_cast<unsigned>(wiring));
        Outcome outcome = try_wiring(port, wiring, log);
        // GET confirms that what answered is a boot loader that takes commands.
        if (outcome == Outcome::answered && !read_command_list(port, boot_loader_info))
            outcome = Outcome::unconfirmed;
        std::fprintf(stderr, "%s\n", outcome_text(outcome));
        note_stray_bytes();
        if (outcome != Outcome::answered)
            continue;
        reset_to_run(port, wiring);
        std::fprintf(stderr, "The boot loader answered with -c%u: put -c%u in vantrel.ini, or pass it.\n",
                     static_cast<unsigned>(wiring), static_cast<unsigned>(wiring));
        note_echo();
        return kResultOk;
    }
    note_echo();
    if (log.listening_without_reset) {
        std::fputs("The boot loader answered only without a reset: the control lines do not reach the board, "
                   "so use -g to start the program (see the README's three-wire section).\n",
                   stderr);
        return kResultOk;
    }
    print_causes(log);
    return kResultNoBootLoader;
}
