// The fault matrix: each operation, each step at which the device can fail
// it, each way to fail (a NACK, silence, the port vanishing mid-transfer),
// with the result code and the exact messages the run must give, nothing
// on standard output, and a run time within the timeouts the failure makes
// the tool wait through.
//
// A NACK or silence comes from a simulator fault option or from a device
// that refuses for a reason of its own (readout protection, an address
// outside its memory, a block that does not fit). The port vanishes when
// the simulator is killed: a reply latency holds the device's next answer
// back, and the kill lands halfway through it. Cells with neither are left
// out until the simulator can fail those steps.

#include "e2e/cases.h"

namespace {

enum class Way { nack, silence, vanish };

const char* way_name(Way way)
{
    switch (way) {
    case Way::nack:
        return "nack";
    case Way::silence:
        return "silence";
    case Way::vanish:
        return "vanish";
    }
    return "";
}

struct Operation {
    std::string name;
    std::vector<CaseFile> files;
    std::vector<std::string> args;
    std::string before_link;   // printed before the link starts
};

struct Cell {
    const Operation& operation;
    std::string step;
    Way way;
    std::vector<std::string> sim_options;
    std::optional<Vanish> vanish;
    int status;
    std::string err;   // after the operation's before_link
    unsigned budget_ms;
};

constexpr unsigned kFlash = 0x08000000;
constexpr unsigned kOptions = 0x1FFFF800;

// The tool's own waits, in milliseconds.
constexpr unsigned kLineWork = 150;   // reset pulse and the boot loader's start, per boot entry
constexpr unsigned kAck = 201;        // one ACK under the normal timeouts
constexpr unsigned kLongAck = 2001;   // one ACK under the long timeouts
constexpr unsigned kRunReset = 50;
constexpr unsigned kLongCommandSend = 2 + 250;   // a command's two bytes under the long timeouts

// The reply latency of the vanish cells, and the kill point within it. It
// must stay well below one ACK's timeout, and the half of it is the margin
// on either side of the kill.
constexpr unsigned kLatency = 130;
constexpr unsigned kHalfway = kLatency / 2;
const std::vector<std::string> kSlowDevice = {"--latency-ms", std::to_string(kLatency)};

// A run that is unplugged after about `replies` answers of the device,
// delay_ms after the event that starts the wait, with boot_entries resets
// and synchronisations along the way, and then waits through the timeouts
// left (remaining_ms): a vanished port may take each in full, as under Wine.
unsigned vanish_budget(unsigned replies, unsigned delay_ms, unsigned boot_entries, unsigned remaining_ms)
{
    return boot_entries * kLineWork + (replies + 1) * kLatency + delay_ms + remaining_ms + kRunReset;
}

std::vector<std::string> slow_and(std::vector<std::string> options)
{
    options.insert(options.end(), kSlowDevice.begin(), kSlowDevice.end());
    return options;
}

Vanish at(const std::string& event, int occurrence, unsigned delay_ms)
{
    return {event, occurrence, delay_ms};
}

const Bytes kApp = pattern(0x1100, 11);   // 17 blocks: dots before the first and the seventeenth
const Bytes kOptionBytes = pattern(16, 12);

const Operation kProgramWrite = {"program_write",
                                 {{"work/app.hex", intel_hex(kFlash, kApp)}},
                                 {"-p<port>", "app.hex"},
                                 loading("app.hex") + program_range(0x080010FF)};
const Operation kOptionWrite = {"option_write",
                                {{"work/options.hex", intel_hex(kOptions, kOptionBytes)}},
                                {"-p<port>", "options.hex", "-o"},
                                loading("options.hex") + option_range(kOptions, 0x1FFFF80F)};
const Operation kRead = {"read", {}, {"-p<port>", "-r0x08000000:0x1100"}, ""};
const Operation kLock = {"lock", {}, {"-p<port>", "-l"}, ""};
const Operation kUnlock = {"unlock", {}, {"-p<port>", "-u"}, ""};

// Synchronisation and GET: every operation starts the link the same way.
void add_link_start(std::vector<Cell>& cells, const Operation& operation)
{
    cells.push_back({operation, "sync", Way::nack, {"--fault", "nack-sync"}, {}, 6, kBootFailed,
                     3 * kLineWork + kRunReset});
    cells.push_back({operation, "sync", Way::silence, {"--fault", "silent"}, {}, 6, kBootFailed,
                     3 * (kLineWork + kAck) + kRunReset});
    cells.push_back({operation, "sync", Way::vanish, kSlowDevice, at("session", 1, 0), 6, kBootFailed,
                     3 * (kLineWork + 1 + 200 + kAck) + kRunReset});
    cells.push_back({operation, "get", Way::nack, {"--fault", "nack-get"}, {}, 6, kBootFailed,
                     kLineWork + kRunReset});
    // The reply stops after half the command codes; the tool waits for the rest (11 codes).
    cells.push_back({operation, "get", Way::silence, {"--fault", "short-get"}, {}, 6, kBootFailed,
                     kLineWork + 11 + kAck + kRunReset});
    cells.push_back({operation, "get", Way::vanish, kSlowDevice, at("sync", 1, 0), 6, kBootFailed,
                     vanish_budget(1, 0, 1, kAck)});
}

void add_program_write(std::vector<Cell>& cells)
{
    const Operation& op = kProgramWrite;
    const std::string boot = kBootOk;
    const std::string written = writing(kFlash, 0x080010FF) + "..";
    const std::string alternative_done = boot + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." +
                                         kOk + written + kOk;
    const std::string lock_failed = boot + kAlternativeErase + "Lock device..." + kFailed;
    const std::string unlock_failed =
        boot + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." + kFailed;
    const std::string erased = boot + kEraseOk + writing(kFlash, 0x080010FF);

    // A refused erase is not a failure yet: the alternative erase takes over.
    cells.push_back({op, "erase_command", Way::nack, {"--fault", "nack-erase"}, {}, 0, alternative_done,
                     3 * kLineWork + kRunReset});
    cells.push_back({op, "erase_command", Way::vanish, kSlowDevice, at("cmd 0x44", 1, 0), 4, lock_failed,
                     vanish_budget(2, 0, 1, kAck + kLongCommandSend + kLongAck)});
    cells.push_back({op, "erase_parameter", Way::nack, {"--fault", "nack-erase-param"}, {}, 0, alternative_done,
                     3 * kLineWork + kRunReset});
    cells.push_back({op, "erase_parameter", Way::vanish, kSlowDevice, at("cmd 0x44", 1, kLatency + kHalfway), 4,
                     lock_failed, vanish_budget(3, kLatency + kHalfway, 1, kLongAck + kLongCommandSend + kLongAck)});

    // The protection commands of the alternative erase. A locked device
    // refuses the erase and then the lock.
    cells.push_back({op, "lock_ack_1", Way::nack, {"--protected"}, {}, 4, lock_failed, kLineWork + kRunReset});
    cells.push_back({op, "lock_ack_1", Way::vanish, slow_and({"--fault", "nack-erase"}), at("cmd 0x82", 1, 0), 4,
                     lock_failed, vanish_budget(3, 0, 1, kLongAck)});
    cells.push_back({op, "lock_ack_2", Way::silence, {"--fault", "nack-erase", "--fault", "protect-ack-once"}, {}, 4,
                     lock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({op, "lock_ack_2", Way::vanish, slow_and({"--fault", "nack-erase"}),
                     at("cmd 0x82", 1, kLatency + kHalfway), 4, lock_failed,
                     vanish_budget(4, kLatency + kHalfway, 1, kLongAck)});
    cells.push_back({op, "unlock_ack_1", Way::vanish, slow_and({"--fault", "nack-erase"}), at("cmd 0x92", 1, 0), 4,
                     unlock_failed, vanish_budget(6, 0, 2, kLongAck)});
    cells.push_back({op, "unlock_ack_2", Way::vanish, slow_and({"--fault", "nack-erase"}),
                     at("cmd 0x92", 1, kLatency + kHalfway), 4, unlock_failed,
                     vanish_budget(7, kLatency + kHalfway, 2, kLongAck)});

    // The blocks: the seventeenth, past the second dot, for the device's own
    // refusals and silence; the second for a vanishing port.
    cells.push_back({op, "write_command", Way::silence, {"--fault", "stop-ack-write=17"}, {}, 3,
                     erased + ".." + kFailed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_command", Way::vanish, kSlowDevice, at("cmd 0x31", 2, 0), 3,
                     erased + "." + kFailed, vanish_budget(7, 0, 1, kAck)});
    cells.push_back({op, "write_address", Way::nack, {"--flash-size", "0x1000"}, {}, 3, erased + ".." + kFailed,
                     kLineWork + kRunReset});
    cells.push_back({op, "write_address", Way::vanish, kSlowDevice, at("cmd 0x31", 2, kLatency + kHalfway), 3,
                     erased + "." + kFailed, vanish_budget(8, kLatency + kHalfway, 1, kAck)});
    cells.push_back({op, "write_data", Way::nack, {"--flash-size", "0x1080", "--page-size", "0x80"}, {}, 3,
                     erased + ".." + kFailed, kLineWork + kRunReset});
    cells.push_back({op, "write_data", Way::vanish, kSlowDevice, at("cmd 0x31", 2, 2 * kLatency + kHalfway), 3,
                     erased + "." + kFailed, vanish_budget(9, 2 * kLatency + kHalfway, 1, kAck)});
}

void add_option_write(std::vector<Cell>& cells)
{
    const Operation& op = kOptionWrite;
    const std::string failed = std::string(kBootOk) + writing(kOptions, 0x1FFFF80F) + "." + kFailed;
    cells.push_back({op, "write_command", Way::nack, {"--protected"}, {}, 3, failed, kLineWork + kRunReset});
    cells.push_back({op, "write_command", Way::silence, {"--fault", "stop-ack-write=1"}, {}, 3, failed,
                     kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_command", Way::vanish, kSlowDevice, at("cmd 0x31", 1, 0), 3, failed,
                     vanish_budget(2, 0, 1, kAck)});
    cells.push_back({op, "write_address", Way::nack, {"--option-base", "0x1FFFC000"}, {}, 3, failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "write_address", Way::vanish, kSlowDevice, at("cmd 0x31", 1, kLatency + kHalfway), 3,
                     failed, vanish_budget(3, kLatency + kHalfway, 1, kAck)});
    cells.push_back({op, "write_data", Way::nack, {"--option-size", "8"}, {}, 3, failed, kLineWork + kRunReset});
    cells.push_back({op, "write_data", Way::vanish, kSlowDevice, at("cmd 0x31", 1, 2 * kLatency + kHalfway), 3,
                     failed, vanish_budget(4, 2 * kLatency + kHalfway, 1, kAck)});
}

void add_read(std::vector<Cell>& cells)
{
    const Operation& op = kRead;
    const std::string started = std::string(kBootOk) + reading(kFlash, 0x080010FF);
    cells.push_back({op, "read_command", Way::nack, {"--protected"}, {}, 3, started + "." + kFailed,
                     kLineWork + kRunReset});
    cells.push_back({op, "read_command", Way::vanish, kSlowDevice, at("cmd 0x11", 2, 0), 3, started + "." + kFailed,
                     vanish_budget(5, 0, 1, kAck)});
    cells.push_back({op, "read_address", Way::nack, {"--flash-size", "0x1000"}, {}, 3, started + ".." + kFailed,
                     kLineWork + kRunReset});
    cells.push_back({op, "read_address", Way::vanish, kSlowDevice, at("cmd 0x11", 2, kLatency + kHalfway), 3,
                     started + "." + kFailed, vanish_budget(6, kLatency + kHalfway, 1, kAck)});
    cells.push_back({op, "read_length", Way::nack, {"--flash-size", "0x1080", "--page-size", "0x80"}, {}, 3,
                     started + ".." + kFailed, kLineWork + kRunReset});
    cells.push_back({op, "read_length", Way::vanish, kSlowDevice, at("cmd 0x11", 2, 2 * kLatency + kHalfway), 3,
                     started + "." + kFailed, vanish_budget(7, 2 * kLatency + kHalfway, 1, kAck)});
    // The first block comes back one byte short; the tool waits out 256 + 200 ms.
    cells.push_back({op, "read_data", Way::silence, {"--fault", "short-read"}, {}, 3, started + "." + kFailed,
                     kLineWork + 256 + 200 + kRunReset});
    // At 9600 bit/s a block of 256 bytes takes about 290 ms on the wire: the
    // kill lands in the middle of the second one. The wire time adds to the budget.
    constexpr unsigned kIntoTheBlock = 3 * kLatency + 150;
    cells.push_back({op, "read_data", Way::vanish, slow_and({"--baud", "9600"}), at("cmd 0x11", 2, kIntoTheBlock), 3,
                     started + "." + kFailed, vanish_budget(8, kIntoTheBlock, 1, 256 + 200) + 400});
}

void add_protection(std::vector<Cell>& cells)
{
    const std::string lock_failed = std::string(kBootOk) + "Lock device..." + kFailed;
    const std::string unlock_failed = std::string(kBootOk) + "Unlock device..." + kFailed;
    // A device that is already locked refuses the lock.
    cells.push_back({kLock, "lock_ack_1", Way::nack, {"--protected"}, {}, 4, lock_failed, kLineWork});
    cells.push_back({kLock, "lock_ack_1", Way::vanish, kSlowDevice, at("cmd 0x82", 1, 0), 4, lock_failed,
                     vanish_budget(2, 0, 1, kLongAck)});
    cells.push_back({kLock, "lock_ack_2", Way::silence, {"--fault", "protect-ack-once"}, {}, 4, lock_failed,
                     kLineWork + kLongAck});
    cells.push_back({kLock, "lock_ack_2", Way::vanish, kSlowDevice, at("cmd 0x82", 1, kLatency + kHalfway), 4,
                     lock_failed, vanish_budget(3, kLatency + kHalfway, 1, kLongAck)});
    cells.push_back({kUnlock, "unlock_ack_1", Way::vanish, kSlowDevice, at("cmd 0x92", 1, 0), 4, unlock_failed,
                     vanish_budget(2, 0, 1, kLongAck)});
    cells.push_back({kUnlock, "unlock_ack_2", Way::silence, {"--fault", "protect-ack-once"}, {}, 4, unlock_failed,
                     kLineWork + kLongAck});
    cells.push_back({kUnlock, "unlock_ack_2", Way::vanish, kSlowDevice, at("cmd 0x92", 1, kLatency + kHalfway), 4,
                     unlock_failed, vanish_budget(3, kLatency + kHalfway, 1, kLongAck)});
}

}  // namespace

std::vector<Case> fault_matrix_cases()
{
    std::vector<Cell> cells;
    for (const Operation* operation : {&kProgramWrite, &kOptionWrite, &kRead, &kLock, &kUnlock})
        add_link_start(cells, *operation);
    add_program_write(cells);
    add_option_write(cells);
    add_read(cells);
    add_protection(cells);

    std::vector<Case> cases;
    for (const Cell& cell : cells) {
        Run run;
        run.args = cell.operation.args;
        run.status = cell.status;
        run.err = cell.operation.before_link + cell.err;
        run.vanish = cell.vanish;
        run.budget_ms = cell.budget_ms;
        cases.push_back({cell.operation.name + "__" + cell.step + "__" + way_name(cell.way), Side::both,
                         cell.sim_options, cell.operation.files, {run}, {}});
    }
    return cases;
}
