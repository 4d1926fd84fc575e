// The fault matrix: each operation, each step at which the device can fail
// it, each way to fail (a NACK, silence, the port vanishing mid-transfer),
// with the result code and the exact messages the run must give, nothing
// on standard output, and a run time within the timeouts the failure makes
// the tool wait through.
//
// A NACK comes from a device that refuses for a reason of its own (readout
// protection, an address outside its memory, a block that does not fit) or
// from the simulator's nack-at; silence from silent-at; the port vanishes
// when the simulator closes its side of the line at the step (hangup-at).
// Every cell names the event that proves the device failed at that step
// and not at another with the same messages.

#include "tests/e2e/cases.h"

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
    std::string proof;   // the device's event log must show this
    int status;
    std::string err;   // after the operation's before_link
    unsigned budget_ms;
    std::vector<std::string> never = {};   // events the device's log must not show
    std::string err_vanish_unseen = {};    // see Run
};

constexpr unsigned kFlash = 0x08000000;
constexpr unsigned kOptions = 0x1FFFF800;

// The tool's own waits, in milliseconds. A port that has vanished fails
// every call at once natively, but may take each timeout in full, as under
// Wine; the budgets allow for that.
constexpr unsigned kLineWork = 150;              // reset pulse and the boot loader's start, per boot entry
// A synchronisation that gets no answer: three tries, each a 50 ms reset
// pulse and a pause after it that grows for boot loaders that start slowly.
constexpr unsigned kSyncTriesLineWork = 3 * 50 + 100 + 1000 + 3201;
constexpr unsigned kAck = 201;                   // one ACK under the normal timeouts
constexpr unsigned kLongAck = 2001;              // one ACK under the long timeouts
constexpr unsigned kSyncSend = 1 + 200;          // the synchronisation byte under the normal timeouts
constexpr unsigned kLongCommandSend = 2 + 250;   // a command's two bytes under the long timeouts
constexpr unsigned kBlockReceive = 256 + 200;    // a 256-byte block of a read
constexpr unsigned kRunReset = 50;
// The wait for the ACK that ends a mass erase (or a protection change):
// 80 one-second reads, with a dot before each from the third on.
constexpr unsigned kEraseWait = 80 * 1000;
const std::string kEraseWaitDots(78, '.');
// How a long wait that got no answer ends: a device that stayed silent for
// the whole wait, or a port that went away, which ends it at once.
const std::string kNoAnswer = kEraseWaitDots + "failed.\nThe device did not answer for 80 s.\n";
const std::string kPortGone =
    "failed.\nThe port went away: the adapter was unplugged, or the network server closed the connection.\n";

std::vector<std::string> fault(const std::string& fault_text)
{
    return {"--fault", fault_text};
}

std::vector<std::string> refused_erase_and(const std::string& fault_text)
{
    return {"--fault", "nack-erase", "--fault", fault_text};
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
    // A NACK to 0x7F is a boot loader synchronised already: GET follows, and gets nothing.
    cells.push_back({operation, "sync", Way::nack, fault("nack-sync"), "nack nack-sync", 6,
                     get_failed("did not answer GET."), kSyncTriesLineWork + kRunReset});
    cells.push_back({operation, "sync", Way::silence, fault("silent"), "fault silent", 6, kBootFailed,
                     kSyncTriesLineWork + 3 * kAck + kRunReset});
    cells.push_back({operation, "sync", Way::vanish, fault("hangup-at=sync"), "fault hangup-at=sync:1", 6,
                     kBootFailed, kSyncTriesLineWork + 3 * (kSyncSend + kAck) + kRunReset});
    cells.push_back({operation, "get", Way::nack, fault("nack-get"), "nack nack-get", 6,
                     get_failed("refused GET."), kLineWork + kRunReset});
    // The reply stops after half the command codes; the tool waits for the rest (11 codes).
    cells.push_back({operation, "get", Way::silence, fault("short-get"), "fault short-get", 6,
                     get_failed("sent a short reply to GET."), kLineWork + 11 + kAck + kRunReset});
    cells.push_back({operation, "get", Way::vanish, fault("hangup-at=get"), "fault hangup-at=get:1", 6,
                     get_failed("did not answer GET."), kLineWork + kAck + kRunReset});
}

void add_program_write(std::vector<Cell>& cells)
{
    const Operation& op = kProgramWrite;
    const std::string boot = kBootOk;
    const std::string written = writing(kFlash, 0x080010FF) + "..";
    const std::string alternative_done =
        boot + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." + kOk + written + kOk;
    const std::string lock_failed = boot + kAlternativeErase + "Lock device..." + kFailed + kProtectedHint;
    // Readout protection refuses the protection bits' READ MEMORY before the erase.
    const std::string protected_lock_failed =
        boot + kProtectionUnread + kAlternativeErase + "Lock device..." + kFailed + kProtectedHint;
    const std::string lock_waited_out = boot + kAlternativeErase + "Lock device..." + kNoAnswer + kProtectedHint;
    const std::string lock_gone = boot + kAlternativeErase + "Lock device..." + kPortGone + kProtectedHint;
    const std::string unlock_failed =
        boot + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." + kFailed + kProtectedHint;
    const std::string unlock_waited_out =
        boot + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." + kNoAnswer + kProtectedHint;
    const std::string unlock_gone =
        boot + kAlternativeErase + "Lock device..." + kOk + "Unlock device..." + kPortGone + kProtectedHint;
    const std::string erase_failed = boot + "Erasing flash memory..." + kFailed;
    const std::string erase_waited_out = boot + "Erasing flash memory..." + kNoAnswer;
    const std::string erase_gone = boot + "Erasing flash memory..." + kPortGone;
    const std::string block_17_failed =
        boot + kEraseOk + writing(kFlash, 0x080010FF) + ".." + kFailed + stopped_at(0x08001000);

    // A refused erase is not a failure yet: the alternative erase takes
    // over. Silence is no refusal (the device may still be erasing): the
    // erase fails, and no protection command is ever sent.
    const std::vector<std::string> no_lock = {"cmd 0x82", "cmd 0x92"};
    cells.push_back({op, "erase_command", Way::nack, fault("nack-erase"), "nack nack-erase", 0,
                     alternative_done, 3 * kLineWork + kRunReset});
    cells.push_back({op, "erase_command", Way::silence, fault("silent-at=erase"), "fault silent-at=erase:1",
                     4, erase_failed, kLineWork + kAck + kRunReset, no_lock});
    cells.push_back({op, "erase_command", Way::vanish, fault("hangup-at=erase"), "fault hangup-at=erase:1", 4,
                     erase_failed, kLineWork + kAck + kRunReset, no_lock});
    cells.push_back({op, "erase_parameter", Way::nack, fault("nack-erase-param"), "nack nack-erase-param", 0,
                     alternative_done, 3 * kLineWork + kRunReset});
    cells.push_back({op, "erase_parameter", Way::silence, fault("silent-at=erase-param"),
                     "fault silent-at=erase-param:1", 4, erase_waited_out, kLineWork + kEraseWait + kRunReset,
                     no_lock});
    cells.push_back({op, "erase_parameter", Way::vanish, fault("hangup-at=erase-param"),
                     "fault hangup-at=erase-param:1", 4, erase_gone, kLineWork + kEraseWait + kRunReset,
                     no_lock, erase_waited_out});

    // The protection commands of the alternative erase. A locked device
    // refuses the erase and then the lock.
    cells.push_back({op,
                     "lock_ack_1",
                     Way::nack,
                     {"--protected"},
                     "nack protected",
                     4,
                     protected_lock_failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "lock_ack_1", Way::silence, refused_erase_and("silent-at=protect"),
                     "fault silent-at=protect:1", 4, lock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({op, "lock_ack_1", Way::vanish, refused_erase_and("hangup-at=protect"),
                     "fault hangup-at=protect:1", 4, lock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({op, "lock_ack_2", Way::nack, refused_erase_and("nack-at=protect-done"),
                     "nack nack-at=protect-done:1", 4, lock_failed, kLineWork + kRunReset});
    cells.push_back({op, "lock_ack_2", Way::silence, refused_erase_and("protect-ack-once"),
                     "fault protect-ack-once", 4, lock_waited_out, kLineWork + kEraseWait + kRunReset});
    cells.push_back({op, "lock_ack_2", Way::vanish, refused_erase_and("hangup-at=protect-done"),
                     "fault hangup-at=protect-done:1", 4, lock_gone, kLineWork + kEraseWait + kRunReset, {},
                     lock_waited_out});
    cells.push_back({op, "unlock_ack_1", Way::nack, refused_erase_and("nack-at=unprotect"),
                     "nack nack-at=unprotect:1", 4, unlock_failed, 2 * kLineWork + kRunReset});
    cells.push_back({op, "unlock_ack_1", Way::silence, refused_erase_and("silent-at=unprotect"),
                     "fault silent-at=unprotect:1", 4, unlock_failed, 2 * kLineWork + kLongAck + kRunReset});
    cells.push_back({op, "unlock_ack_1", Way::vanish, refused_erase_and("hangup-at=unprotect"),
                     "fault hangup-at=unprotect:1", 4, unlock_failed, 2 * kLineWork + kLongAck + kRunReset});
    cells.push_back({op, "unlock_ack_2", Way::nack, refused_erase_and("nack-at=unprotect-done"),
                     "nack nack-at=unprotect-done:1", 4, unlock_failed, 2 * kLineWork + kRunReset});
    cells.push_back({op, "unlock_ack_2", Way::silence, refused_erase_and("silent-at=unprotect-done"),
                     "fault silent-at=unprotect-done:1", 4, unlock_waited_out,
                     2 * kLineWork + kEraseWait + kRunReset});
    cells.push_back({op, "unlock_ack_2", Way::vanish, refused_erase_and("hangup-at=unprotect-done"),
                     "fault hangup-at=unprotect-done:1", 4, unlock_gone,
                     2 * kLineWork + kEraseWait + kRunReset, {}, unlock_waited_out});

    // The seventeenth block, past the second dot.
    cells.push_back({op, "write_command", Way::nack, fault("nack-at=write:17"), "nack nack-at=write:17", 3,
                     block_17_failed, kLineWork + kRunReset});
    cells.push_back({op, "write_command", Way::silence, fault("stop-ack-write=17"), "fault stop-ack-write", 3,
                     block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_command", Way::vanish, fault("hangup-at=write:17"),
                     "fault hangup-at=write:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op,
                     "write_address",
                     Way::nack,
                     {"--flash-size", "0x1000"},
                     "nack address",
                     3,
                     block_17_failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "write_address", Way::silence, fault("silent-at=write-addr:17"),
                     "fault silent-at=write-addr:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_address", Way::vanish, fault("hangup-at=write-addr:17"),
                     "fault hangup-at=write-addr:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op,
                     "write_data",
                     Way::nack,
                     {"--flash-size", "0x1080", "--page-size", "0x80"},
                     "nack range",
                     3,
                     block_17_failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "write_data", Way::silence, fault("silent-at=write-data:17"),
                     "fault silent-at=write-data:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_data", Way::vanish, fault("hangup-at=write-data:17"),
                     "fault hangup-at=write-data:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
}

void add_option_write(std::vector<Cell>& cells)
{
    const Operation& op = kOptionWrite;
    const std::string started = std::string(kBootOk) + writing(kOptions, 0x1FFFF80F) + "." + kFailed;
    const std::string failed = started + stopped_at(kOptions);
    cells.push_back({op,
                     "write_command",
                     Way::nack,
                     {"--protected"},
                     "nack protected",
                     3,
                     started + kProtectedHint,
                     kLineWork + kRunReset});
    cells.push_back({op, "write_command", Way::silence, fault("stop-ack-write=1"), "fault stop-ack-write", 3,
                     failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_command", Way::vanish, fault("hangup-at=write"), "fault hangup-at=write:1", 3,
                     failed, kLineWork + kAck + kRunReset});
    cells.push_back({op,
                     "write_address",
                     Way::nack,
                     {"--option-base", "0x1FFFC000"},
                     "nack address",
                     3,
                     failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "write_address", Way::silence, fault("silent-at=write-addr"),
                     "fault silent-at=write-addr:1", 3, failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "write_address", Way::vanish, fault("hangup-at=write-addr"),
                     "fault hangup-at=write-addr:1", 3, failed, kLineWork + kAck + kRunReset});
    cells.push_back({op,
                     "write_data",
                     Way::nack,
                     {"--option-size", "8"},
                     "nack range",
                     3,
                     failed,
                     kLineWork + kRunReset});
    // The option bytes' programming comes before the data's ACK, which is
    // awaited under the long timeouts.
    cells.push_back({op, "write_data", Way::silence, fault("silent-at=write-data"),
                     "fault silent-at=write-data:1", 3, failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({op, "write_data", Way::vanish, fault("hangup-at=write-data"),
                     "fault hangup-at=write-data:1", 3, failed, kLineWork + kLongAck + kRunReset});
}

void add_read(std::vector<Cell>& cells)
{
    const Operation& op = kRead;
    const std::string started = std::string(kBootOk) + reading(kFlash, 0x080010FF);
    const std::string block_17_failed = started + ".." + kFailed + stopped_at(0x08001000);
    cells.push_back({op,
                     "read_command",
                     Way::nack,
                     {"--protected"},
                     "nack protected",
                     3,
                     started + "." + kFailed + kProtectedHint,
                     kLineWork + kRunReset});
    cells.push_back({op, "read_command", Way::silence, fault("silent-at=read:17"), "fault silent-at=read:17",
                     3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "read_command", Way::vanish, fault("hangup-at=read:17"), "fault hangup-at=read:17",
                     3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op,
                     "read_address",
                     Way::nack,
                     {"--flash-size", "0x1000"},
                     "nack address",
                     3,
                     block_17_failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "read_address", Way::silence, fault("silent-at=read-addr:17"),
                     "fault silent-at=read-addr:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "read_address", Way::vanish, fault("hangup-at=read-addr:17"),
                     "fault hangup-at=read-addr:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op,
                     "read_length",
                     Way::nack,
                     {"--flash-size", "0x1080", "--page-size", "0x80"},
                     "nack range",
                     3,
                     block_17_failed,
                     kLineWork + kRunReset});
    cells.push_back({op, "read_length", Way::silence, fault("silent-at=read-len:17"),
                     "fault silent-at=read-len:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    cells.push_back({op, "read_length", Way::vanish, fault("hangup-at=read-len:17"),
                     "fault hangup-at=read-len:17", 3, block_17_failed, kLineWork + kAck + kRunReset});
    // The first block comes back one byte short; the tool waits out its receive timeout.
    cells.push_back({op, "read_data", Way::silence, fault("short-read"), "fault short-read", 3,
                     started + "." + kFailed + stopped_at(kFlash), kLineWork + kBlockReceive + kRunReset});
    // Half of the seventeenth block arrives, then the port goes.
    cells.push_back({op, "read_data", Way::vanish, fault("hangup-at=read-data:17"),
                     "fault hangup-at=read-data:17", 3, block_17_failed,
                     kLineWork + kBlockReceive + kRunReset});
}

void add_protection(std::vector<Cell>& cells)
{
    const std::string lock_failed = std::string(kBootOk) + "Lock device..." + kFailed;
    const std::string unlock_failed = std::string(kBootOk) + "Unlock device..." + kFailed;
    const std::string lock_waited_out = std::string(kBootOk) + "Lock device..." + kNoAnswer;
    const std::string unlock_waited_out = std::string(kBootOk) + "Unlock device..." + kNoAnswer;
    const std::string lock_gone = std::string(kBootOk) + "Lock device..." + kPortGone;
    const std::string unlock_gone = std::string(kBootOk) + "Unlock device..." + kPortGone;
    // A device that is already locked refuses the lock.
    cells.push_back({kLock,
                     "lock_ack_1",
                     Way::nack,
                     {"--protected"},
                     "nack protected",
                     4,
                     lock_failed,
                     kLineWork + kRunReset});
    cells.push_back({kLock, "lock_ack_1", Way::silence, fault("silent-at=protect"),
                     "fault silent-at=protect:1", 4, lock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({kLock, "lock_ack_1", Way::vanish, fault("hangup-at=protect"),
                     "fault hangup-at=protect:1", 4, lock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({kLock, "lock_ack_2", Way::nack, fault("nack-at=protect-done"),
                     "nack nack-at=protect-done:1", 4, lock_failed, kLineWork + kRunReset});
    cells.push_back({kLock, "lock_ack_2", Way::silence, fault("protect-ack-once"), "fault protect-ack-once",
                     4, lock_waited_out, kLineWork + kEraseWait + kRunReset});
    cells.push_back({kLock, "lock_ack_2", Way::vanish, fault("hangup-at=protect-done"),
                     "fault hangup-at=protect-done:1", 4, lock_gone, kLineWork + kEraseWait + kRunReset, {},
                     lock_waited_out});
    cells.push_back({kUnlock, "unlock_ack_1", Way::nack, fault("nack-at=unprotect"),
                     "nack nack-at=unprotect:1", 4, unlock_failed, kLineWork + kRunReset});
    cells.push_back({kUnlock, "unlock_ack_1", Way::silence, fault("silent-at=unprotect"),
                     "fault silent-at=unprotect:1", 4, unlock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({kUnlock, "unlock_ack_1", Way::vanish, fault("hangup-at=unprotect"),
                     "fault hangup-at=unprotect:1", 4, unlock_failed, kLineWork + kLongAck + kRunReset});
    cells.push_back({kUnlock, "unlock_ack_2", Way::nack, fault("nack-at=unprotect-done"),
                     "nack nack-at=unprotect-done:1", 4, unlock_failed, kLineWork + kRunReset});
    cells.push_back({kUnlock, "unlock_ack_2", Way::silence, fault("protect-ack-once"),
                     "fault protect-ack-once", 4, unlock_waited_out, kLineWork + kEraseWait + kRunReset});
    cells.push_back({kUnlock, "unlock_ack_2", Way::vanish, fault("hangup-at=unprotect-done"),
                     "fault hangup-at=unprotect-done:1", 4, unlock_gone, kLineWork + kEraseWait + kRunReset, {},
                     unlock_waited_out});
}

}   // namespace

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
        run.budget_ms = cell.budget_ms;
        if (!cell.err_vanish_unseen.empty())
            run.err_vanish_unseen = cell.operation.before_link + cell.err_vanish_unseen;
        cases.push_back({cell.operation.name + "__" + cell.step + "__" + way_name(cell.way),
                         Side::both,
                         cell.sim_options,
                         cell.operation.files,
                         {run},
                         {.in_order = {cell.proof}, .never = cell.never}});
    }
    return cases;
}
