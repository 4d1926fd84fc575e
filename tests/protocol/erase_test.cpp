// Mass erase with its fallback through readout protection, the protection
// commands themselves, and the lock/unlock operation.

#include <string>
#include <vector>

#include "common/records.h"
#include "ops/chip_id.h"
#include "ops/erase_protection.h"
#include "ops/link_start.h"
#include "ops/operations.h"
#include "tests/support/link_fixture.h"

namespace {

// The protection commands wait for the command's ACK under the long
// timeouts, and for the second one, which may need a flash erase first, in
// one-second reads.
const std::string kLock =
    "timeouts(long) discard send(82 7D) recv(1,long) timeouts(erase) recv(1,erase) timeouts(normal)";
const std::string kUnlock =
    "timeouts(long) discard send(92 6D) recv(1,long) timeouts(erase) recv(1,erase) timeouts(normal)";
// After READOUT UNPROTECT's second ACK the device erases and resets itself:
// a lone 0x7F asks, without a reset, whether its boot loader is back.
const std::string kUnlockPoll = "timeouts(erase) discard send(7F) recv(1,erase) timeouts(normal)";
const std::string kErasing = "Erasing flash memory...";
const std::string kAlternative = "trying alternative erase...\n";
const std::string kNoEraseCommand =
    "Could not erase flash memory.\nThe boot loader lists neither ERASE nor EXTENDED ERASE.\n";
const std::string kExtendedMassErase =
    "discard send(44 BB) recv(1) timeouts(erase) send(FF FF 00) recv(1,erase)";

// A mass-erase wait that runs out: 80 one-second reads, a dot before each from the third on.
const std::string kWaitedOut = repeat("recv(1,erase)", 80) + " timeouts(normal)";
const std::string kWaitedOutDots(78, '.');
const std::string kNoAnswerFor80s = "The device did not answer for 80 s.\n";
// Each one-second read also covers the wire time of the byte it waits for, 1 ms at 115200 bit/s.
constexpr std::uint64_t kWaitedOutMs = 80 * 1001;
// After the unlock, a lone 0x7F a second up to the 80th second: 81 of them,
// a dot before each from the third on.
const std::string kPolledOut = "timeouts(erase) " + repeat("discard send(7F) recv(1,erase)", 81) + " timeouts(normal)";
const std::string kPolledOutDots(79, '.');
// GET ID, which -u sends before the unlock, answered with a product ID.
const std::string kGetId = "discard send(02 FD) recv(1) recv(1) recv(2) recv(1)";
const std::string kPowerCycle = "On this part the boot loader does not start again after a reset while the flash is "
                                "empty (AN2606), so none was tried: switch the device off and on, then run again.\n";

const std::vector<std::uint8_t> kNoErase = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x63, 0x73, 0x82, 0x92};

using EraseTest = LinkTest;

struct EraseCodeCase {
    const char* name;
    std::vector<std::uint8_t> commands;
    const char* expected;
};

class EraseCodeTest : public LinkTest, public testing::WithParamInterface<EraseCodeCase> {};

TEST_P(EraseCodeTest, UsesTheFirstEraseCommandListed)
{
    device.commands = GetParam().commands;
    start_link();
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), kErasing + "OK.\n");
    // Only the parameter's ACK, which comes once the flash is erased, gets the long wait.
    EXPECT_EQ(trace(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EraseCodeTest,
    testing::Values(
        EraseCodeCase{
            "extendedOnly",
            {0x00, 0x01, 0x02, 0x11, 0x31, 0x44, 0x82, 0x92},
            "discard send(44 BB) recv(1) timeouts(erase) send(FF FF 00) recv(1,erase) timeouts(normal)"},
        EraseCodeCase{
            "standardOnly",
            {0x00, 0x01, 0x02, 0x11, 0x31, 0x43, 0x82, 0x92},
            "discard send(43 BC) recv(1) timeouts(erase) send(FF 00) recv(1,erase) timeouts(normal)"},
        EraseCodeCase{
            "extendedListedFirst",
            {0x00, 0x44, 0x11, 0x43},
            "discard send(44 BB) recv(1) timeouts(erase) send(FF FF 00) recv(1,erase) timeouts(normal)"},
        EraseCodeCase{
            "standardListedFirst",
            {0x00, 0x43, 0x11, 0x44},
            "discard send(43 BC) recv(1) timeouts(erase) send(FF 00) recv(1,erase) timeouts(normal)"}),
    CaseName());

TEST_F(EraseTest, WithoutAnEraseCommandSendsNothing)
{
    device.commands = kNoErase;
    start_link();
    EXPECT_EQ(erase_flash(port), 4);
    EXPECT_EQ(err(), kNoEraseCommand);
    EXPECT_EQ(trace(), "");
}

TEST_F(EraseTest, LooksOnlyAtTheCodesTheBootLoaderSent)
{
    // Left over past the count: not part of this boot loader's list.
    boot_loader_info = {3, 0x31, {0x00, 0x01, 0x02, 0x44, 0x43}};
    EXPECT_EQ(erase_flash(3), 4);
    EXPECT_EQ(err(), kNoEraseCommand);
    EXPECT_EQ(trace(), "");
}

// A boot loader that refuses the erase (a NACK at the command or at the
// mass-erase parameter) is erased by locking and unlocking it, with a boot re-entry
// after each; the command list from the start is kept, so GET is not sent.
struct RefusedEraseCase {
    const char* name;
    Failure refusal;
    std::string until_refused;
};

class RefusedEraseTest : public LinkTest, public testing::WithParamInterface<RefusedEraseCase> {};

TEST_P(RefusedEraseTest, ErasesThroughLockAndUnlock)
{
    start_link();
    device.failures = {GetParam().refusal};
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), kErasing + kAlternative + "Lock device...OK.\nUnlock device...OK.\n");
    // The boot loader that answers the lone 0x7F after the unlock is listening:
    // no reset follows.
    EXPECT_EQ(trace(), join({GetParam().until_refused, kLock, kBootTry, kUnlock, kUnlockPoll}));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedEraseTest,
                         testing::Values(RefusedEraseCase{"commandNacked",
                                                          {ScriptStep::erase_command},
                                                          "discard send(44 BB) recv(1)"},
                                         RefusedEraseCase{"parameterNacked",
                                                          {ScriptStep::erase_parameter},
                                                          kExtendedMassErase + " timeouts(normal)"}),
                         CaseName());

// The resets after the lock and after the unlock are synchronised like the
// first: a boot loader that starts slowly (an F301 without its crystal,
// 561 ms) is reached at the second try each time, and not left locked.
TEST_F(EraseTest, AlternativeEraseReachesASlowBootLoaderAfterEachReset)
{
    start_link();
    device.failures = {{ScriptStep::erase_command}};
    device.startup_ms = 561;
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), kErasing + kAlternative + "Lock device...OK.\nUnlock device...OK.\n");
    // It resets itself after the unlock too: the first 0x7F comes too soon,
    // the second finds it listening.
    EXPECT_EQ(trace(), join({"discard send(44 BB) recv(1)", kLock, boot_tries(2), kUnlock,
                             "timeouts(erase) discard send(7F) recv(1,erase) discard send(7F) recv(1,erase) "
                             "timeouts(normal)"}));
    EXPECT_EQ(device.early_syncs, 2);
}

// After READOUT UNPROTECT's second ACK the device erases its flash and
// reloads its option bytes, deaf meanwhile, then resets itself; a reset of
// ours meanwhile could load mismatched option bytes. Where the part is not
// known, a lone 0x7F a second asks whether it is back: no reset and no other
// byte, with the dots of a long wait, for up to 80 s.
struct UnprotectWaitCase {
    const char* name;
    std::uint32_t erase_ms;   // after the second ACK
    int polls;
    int dots;
};

class UnprotectWaitTest : public LinkTest, public testing::WithParamInterface<UnprotectWaitCase> {};

TEST_P(UnprotectWaitTest, AsksOnceASecondWithoutAReset)
{
    const UnprotectWaitCase& c = GetParam();
    start_link();
    device.unprotect_erase_ms = c.erase_ms;
    EXPECT_EQ(set_protection(port, ProtectionMode::unlock), 0);
    EXPECT_EQ(err(), "Unlock device..." + std::string(c.dots, '.') + "OK.\n");
    EXPECT_EQ(line_trace(), "");
    EXPECT_EQ(trace(),
              join({kUnlock, "timeouts(erase)", repeat("discard send(7F) recv(1,erase)", c.polls), "timeouts(normal)"}));
    // Each unanswered 0x7F waits its whole second (and its byte's wire time).
    EXPECT_EQ(fake_port.clock_ms, (c.polls - 1) * 1001u);
}

INSTANTIATE_TEST_SUITE_P(Erases, UnprotectWaitTest,
                         testing::Values(UnprotectWaitCase{"atOnce", 0, 1, 0},
                                         UnprotectWaitCase{"threeSeconds", 3000, 4, 2},
                                         // A 1 MiB F4 at its maximum.
                                         UnprotectWaitCase{"thirtyTwoSeconds", 32000, 33, 31}),
                         CaseName());

// -u alone asks GET ID first (the wait goes by the part), and waits the
// same way before its reset to run.
TEST_F(EraseTest, UnlockAloneWaitsForTheDeviceBeforeItsRunReset)
{
    settings.protection_mode = ProtectionMode::unlock;
    device.product_id = 0x440;
    device.unprotect_erase_ms = 3000;
    EXPECT_EQ(run_protection_operation(), 0);
    EXPECT_EQ(err(), kStartOk + "Unlock device.....OK.\n");
    EXPECT_EQ(trace(), join({kStarted, kGetId, kUnlock, "timeouts(erase)",
                             repeat("discard send(7F) recv(1,erase)", 4), "timeouts(normal)", kRunReset}));
}

// Where GET ID has named the part, nothing at all is sent for its
// mass-erase maximum (a 1 MiB STM32F405/407: 32 s), then the lone 0x7F a
// second: no reset where the boot loader answers it.
TEST_F(EraseTest, AfterTheUnlockOfAKnownPartSendsNothingForItsMassErase)
{
    start_link();
    identified_product_id = 0x413;
    device.failures = {{ScriptStep::erase_command}};
    device.unprotect_erase_ms = 20000;
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), kErasing + kAlternative + "Lock device...OK.\nUnlock device..." + std::string(31, '.') +
                         "OK.\n");
    EXPECT_EQ(trace(), join({"discard send(44 BB) recv(1)", kLock, kBootTry, kUnlock, repeat("pause(1000)", 32),
                             kUnlockPoll}));
    EXPECT_EQ(device.early_syncs, 0);
}

// After the unlock the device must answer again before "OK.": 80 s of
// polls (the known part's quiet time among them), then the tries of a
// start, and never either reset on a part that a reset strands on its now
// empty flash. A NACK is a boot loader that did not reset itself: the
// cleared protection loads at a reset, so one follows.
struct UnlockReturnCase {
    const char* name;
    std::uint16_t product_id;   // as GET ID named it; 0: not asked
    std::vector<Failure> failures;
    int result;
    std::string message;   // after "Unlock device..."
    std::string trace;     // after the unlock's two ACKs
    std::uint64_t clock_ms;
};

class UnlockReturnTest : public LinkTest, public testing::WithParamInterface<UnlockReturnCase> {};

TEST_P(UnlockReturnTest, AnswersBeforeOk)
{
    const UnlockReturnCase& c = GetParam();
    start_link();
    identified_product_id = c.product_id;
    device.failures = c.failures;
    EXPECT_EQ(set_protection(port, ProtectionMode::unlock), c.result);
    EXPECT_EQ(err(), "Unlock device..." + c.message);
    EXPECT_EQ(trace(), join({kUnlock, c.trace}));
    EXPECT_EQ(fake_port.clock_ms, c.clock_ms);
}

// The G07x/08x (0x460), whose boot loader V11.3 strands an empty flash;
// with its ID byte unread, the part counts as that version.
constexpr std::uint16_t kStrandingPart = 0x460;
// Three tries that find nothing: each a 50 ms reset pulse, its pause, and a
// 0x7F that waits 201 ms and its wire time.
constexpr std::uint64_t kTriesMs = 3 * (50 + 202) + 100 + 1000 + 3201;

INSTANTIATE_TEST_SUITE_P(
    Returns, UnlockReturnTest,
    testing::Values(
        UnlockReturnCase{"nackIsFollowedByOneReset",
                         0,
                         {{ScriptStep::sync, 0, 1, Fault::nack}},
                         0,
                         "OK.\n",
                         join({kUnlockPoll, kBootTry}),
                         150},
        UnlockReturnCase{"nackOnAStrandingPartAsksForAPowerCycle",
                         kStrandingPart,
                         {{ScriptStep::sync, 0, 1, Fault::nack}},
                         4,
                         "failed.\nThe boot loader did not reset itself after READOUT UNPROTECT, so the cleared "
                         "protection is not in force yet.\n" +
                             kPowerCycle,
                         kUnlockPoll,
                         0},
        UnlockReturnCase{"silentForTheWholeWaitThenFoundByATry",
                         0,
                         {{ScriptStep::sync, 0, 81, Fault::silence}},
                         0,
                         kPolledOutDots + "OK.\n",
                         join({kPolledOut, kBootTry}),
                         81 * 1001 + 150},
        UnlockReturnCase{"neverAnswers",
                         0,
                         {{ScriptStep::sync, 0, 84, Fault::silence}},
                         4,
                         kPolledOutDots +
                             "failed.\nThe device did not answer for 80 s, nor after a reset: the flash may be "
                             "erased.\n",
                         join({kPolledOut, kAllBootTries}),
                         81 * 1001 + kTriesMs},
        UnlockReturnCase{"neverAnswersAStrandingPartAndIsNotReset",
                         kStrandingPart,
                         {{ScriptStep::sync, 0, 81, Fault::silence}},
                         4,
                         kPolledOutDots + "failed.\nThe device did not answer for 80 s: the flash may be erased.\n" +
                             kPowerCycle,
                         kPolledOut,
                         81 * 1001},
        // A 2 MiB STM32F42x/43x: 64 s of quiet, then polls up to the 80th second.
        UnlockReturnCase{"knownPartsQuietTimeCountsInTheEighty",
                         0x419,
                         {{ScriptStep::sync, 0, 20, Fault::silence}},
                         4,
                         kPolledOutDots +
                             "failed.\nThe device did not answer for 80 s, nor after a reset: the flash may be "
                             "erased.\n",
                         join({repeat("pause(1000)", 64), "timeouts(erase)",
                               repeat("discard send(7F) recv(1,erase)", 17), "timeouts(normal)", kAllBootTries}),
                         64000 + 17 * 1001 + kTriesMs}),
    CaseName());

// -u on a part that a reset may strand once its flash is empty reads the
// boot loader's ID byte: on V11.3 no run reset follows the unlock either,
// and a line says why the device stays in its boot loader; V11.4 is reset
// into its program as any part.
class StrandingUnlockTest : public LinkTest, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(StrandingUnlockTest, LeavesOnlyTheStrandingVersionInItsBootLoader)
{
    const bool strands = GetParam() == 0xB3;
    settings.protection_mode = ProtectionMode::unlock;
    device.product_id = kStrandingPart;
    store_little_endian(device, 0x1FFF6FFB, static_cast<std::uint32_t>(GetParam()) << 24 | 0xFFFFFF, 4);
    EXPECT_EQ(run_protection_operation(), 0);
    EXPECT_EQ(err(), kStartOk + "Unlock device...OK.\n" +
                         (strands ? "The device stays in its boot loader: on this part a reset while the flash is "
                                    "empty does not start it again (AN2606).\n"
                                  : ""));
    EXPECT_EQ(trace(), join({kStarted, kGetId,
                             "discard send(11 EE) recv(1) send(1F FF 6F FB 74) recv(1) send(03 FC) recv(1) recv(4)",
                             kUnlock, kUnlockPoll, strands ? "" : kRunReset}));
}

INSTANTIATE_TEST_SUITE_P(LoaderIds, StrandingUnlockTest, testing::Values(0xB3, 0xB4));

// A port that goes away during a long wait (an adapter pulled, a network
// server killed) is said to have gone, at once: not a dot a second for 80 s
// and not a silent device.
struct GoneCase {
    const char* name;
    int receives_before;   // that end before the port goes
    ProtectionMode mode;   // none: the mass erase
    std::string message;
};

class PortGoneTest : public LinkTest, public testing::WithParamInterface<GoneCase> {};

const std::string kPortGone =
    "The port went away: the adapter was unplugged, or the network server closed the connection.\n";

TEST_P(PortGoneTest, IsReportedAtOnce)
{
    const GoneCase& c = GetParam();
    start_link();
    fake_port.receives_until_gone = c.receives_before;
    EXPECT_EQ(c.mode == ProtectionMode::none ? erase_flash(port) : set_protection(port, c.mode), 4);
    EXPECT_EQ(err(), c.message + kPortGone);
    EXPECT_LT(fake_port.clock_ms, 1000u);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PortGoneTest,
    testing::Values(GoneCase{"massErase", 1, ProtectionMode::none, kErasing + "failed.\n"},
                    GoneCase{"lock", 1, ProtectionMode::lock, "Lock device...failed.\n"},
                    GoneCase{"unlock", 1, ProtectionMode::unlock, "Unlock device...failed.\n"},
                    // After both ACKs, while it asks whether the device is back.
                    GoneCase{"afterTheUnlock", 2, ProtectionMode::unlock, "Unlock device...failed.\n"}),
    CaseName());

// Silence is no refusal: the device may still be erasing, and must not be
// sent protection commands the user did not ask for.
struct SilentEraseCase {
    const char* name;
    ScriptStep silent_step;
    std::string message;
    std::string trace;
    std::uint64_t clock_ms;
};

class SilentEraseTest : public LinkTest, public testing::WithParamInterface<SilentEraseCase> {};

TEST_P(SilentEraseTest, FailsWithoutTouchingProtection)
{
    const SilentEraseCase& c = GetParam();
    start_link();
    device.failures = {{c.silent_step, 0, 1, Fault::silence}};
    EXPECT_EQ(erase_flash(port), 4);
    EXPECT_EQ(err(), kErasing + c.message);
    EXPECT_EQ(trace(), c.trace);
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
    EXPECT_EQ(fake_port.clock_ms, c.clock_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Silences, SilentEraseTest,
    testing::Values(SilentEraseCase{"command", ScriptStep::erase_command, "failed.\n",
                                    "discard send(44 BB) recv(1)", 202},
                    SilentEraseCase{"parameter", ScriptStep::erase_parameter,
                                    kWaitedOutDots + "failed.\n" + kNoAnswerFor80s,
                                    "discard send(44 BB) recv(1) timeouts(erase) send(FF FF 00) " +
                                        kWaitedOut,
                                    kWaitedOutMs}),
    CaseName());

// An erase that takes its time still ends in "OK.": a dot a second once it
// has lasted two, none before.
struct SlowEraseCase {
    const char* name;
    std::uint32_t erase_ms;
    unsigned dots;
};

class SlowEraseTest : public LinkTest, public testing::WithParamInterface<SlowEraseCase> {};

TEST_P(SlowEraseTest, WaitsWithADotASecond)
{
    start_link();
    device.erase_ms = GetParam().erase_ms;
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), kErasing + std::string(GetParam().dots, '.') + "OK.\n");
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
}

TEST_P(SlowEraseTest, UnlockWaitsAlike)
{
    start_link();
    device.erase_ms = GetParam().erase_ms;
    EXPECT_EQ(set_protection(port, ProtectionMode::unlock), 0);
    EXPECT_EQ(err(), "Unlock device..." + std::string(GetParam().dots, '.') + "OK.\n");
}

INSTANTIATE_TEST_SUITE_P(Durations, SlowEraseTest,
                         testing::Values(SlowEraseCase{"instant", 0, 0}, SlowEraseCase{"twoSeconds", 2000, 0},
                                         SlowEraseCase{"justPastTwo", 2003, 1},
                                         SlowEraseCase{"f4Typical", 16000, 14},
                                         SlowEraseCase{"twentyFiveSeconds", 25000, 23},
                                         SlowEraseCase{"lastSecond", 79999, 78}),
                         CaseName());

// Each step of the alternative erase that fails ends it with 4, and says
// that readout protection is the likely cause (a protected boot loader
// refuses the erase and the lock; a failure after the lock leaves it set).
// The boot re-entries are tried once and have no message of their own.
struct AlternativeFailureCase {
    const char* name;
    Failure failure;
    std::string messages;   // after "trying alternative erase...\n", before the hint
    std::string after_refusal;
    // After an unlock that both ACKs confirmed the device is not locked:
    // the hint does not follow, least of all to explain silence.
    bool hint = true;
};

class AlternativeFailureTest : public LinkTest, public testing::WithParamInterface<AlternativeFailureCase> {};

TEST_P(AlternativeFailureTest, GivesFour)
{
    start_link();
    device.failures = {{ScriptStep::erase_command}, GetParam().failure};
    EXPECT_EQ(erase_flash(port), 4);
    EXPECT_EQ(err(), kErasing + kAlternative + GetParam().messages + (GetParam().hint ? kReadoutProtectedHint : ""));
    EXPECT_EQ(trace(), join({"discard send(44 BB) recv(1)", GetParam().after_refusal}));
}

const std::string kLockRefused = "timeouts(long) discard send(82 7D) recv(1,long) timeouts(normal)";
const std::string kUnlockRefused = "timeouts(long) discard send(92 6D) recv(1,long) timeouts(normal)";
const std::string kLockWaitedOut =
    "timeouts(long) discard send(82 7D) recv(1,long) timeouts(erase) " + kWaitedOut;
const std::string kUnlockWaitedOut =
    "timeouts(long) discard send(92 6D) recv(1,long) timeouts(erase) " + kWaitedOut;

INSTANTIATE_TEST_SUITE_P(
    Steps, AlternativeFailureTest,
    testing::Values(
        AlternativeFailureCase{
            "lockNacked", {ScriptStep::protect_command, 0}, "Lock device...failed.\n", kLockRefused},
        AlternativeFailureCase{"lockNotConfirmed",
                               {ScriptStep::protect_done, 0, 1, Fault::silence},
                               "Lock device..." + kWaitedOutDots + "failed.\n" + kNoAnswerFor80s,
                               kLockWaitedOut},
        // Each after all three tries of a synchronisation.
        AlternativeFailureCase{"noBootLoaderAfterLock",
                               {ScriptStep::sync, 0, 3, Fault::silence},
                               "Lock device...OK.\n",
                               join({kLock, kAllBootTries})},
        AlternativeFailureCase{"unlockNacked",
                               {ScriptStep::protect_command, 1},
                               "Lock device...OK.\nUnlock device...failed.\n",
                               join({kLock, kBootTry, kUnlockRefused})},
        AlternativeFailureCase{"unlockNotConfirmed",
                               {ScriptStep::protect_done, 1, 1, Fault::silence},
                               "Lock device...OK.\nUnlock device..." + kWaitedOutDots + "failed.\n" +
                                   kNoAnswerFor80s,
                               join({kLock, kBootTry, kUnlockWaitedOut})},
        // Silent to the lone 0x7F a second for 80 s after the unlock, then to the tries.
        AlternativeFailureCase{"noBootLoaderAfterUnlock",
                               {ScriptStep::sync, 1, 84, Fault::silence},
                               "Lock device...OK.\nUnlock device..." + kPolledOutDots +
                                   "failed.\nThe device did not answer for 80 s, nor after a reset: the flash may "
                                   "be erased.\n",
                               join({kLock, kBootTry, kUnlock, kPolledOut, kAllBootTries}),
                               false}),
    CaseName());

struct ProtectionCase {
    const char* name;
    ProtectionMode mode;
    std::vector<Failure> failures;
    int result;
    std::string message;
    std::string trace;
    std::uint64_t clock_ms;   // 2001 ms for a command's ACK that does not come, 80 s for the second
};

class SetProtectionTest : public LinkTest, public testing::WithParamInterface<ProtectionCase> {};

TEST_P(SetProtectionTest, NeedsBothAcks)
{
    const ProtectionCase& c = GetParam();
    start_link();
    device.failures = c.failures;
    EXPECT_EQ(set_protection(port, c.mode), c.result);
    EXPECT_EQ(err(), c.message);
    EXPECT_EQ(trace(), c.trace);
    EXPECT_EQ(fake_port.clock_ms, c.clock_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SetProtectionTest,
    testing::Values(ProtectionCase{"lock", ProtectionMode::lock, {}, 0, "Lock device...OK.\n", kLock, 0},
                    ProtectionCase{"unlock",
                                   ProtectionMode::unlock,
                                   {},
                                   0,
                                   "Unlock device...OK.\n",
                                   join({kUnlock, kUnlockPoll}),
                                   0},
                    ProtectionCase{"lockNacked",
                                   ProtectionMode::lock,
                                   {{ScriptStep::protect_command}},
                                   4,
                                   "Lock device...failed.\n",
                                   kLockRefused,
                                   0},
                    ProtectionCase{"unlockUnanswered",
                                   ProtectionMode::unlock,
                                   {{ScriptStep::protect_command, 0, 1, Fault::silence}},
                                   4,
                                   "Unlock device...failed.\n",
                                   kUnlockRefused,
                                   2002},
                    ProtectionCase{"lockAcknowledgedOnce",
                                   ProtectionMode::lock,
                                   {{ScriptStep::protect_done, 0, 1, Fault::silence}},
                                   4,
                                   "Lock device..." + kWaitedOutDots + "failed.\n" + kNoAnswerFor80s,
                                   kLockWaitedOut,
                                   kWaitedOutMs},
                    ProtectionCase{"unlockAcknowledgedOnce",
                                   ProtectionMode::unlock,
                                   {{ScriptStep::protect_done, 0, 1, Fault::nack}},
                                   4,
                                   "Unlock device...failed.\n",
                                   kUnlock,
                                   0}),
    CaseName());

// The lock/unlock operation resets the device into its program only when
// the boot loader had started.
struct ProtectionRunCase {
    const char* name;
    ProtectionMode mode;
    bool open_fails;
    std::vector<Failure> failures;
    int result;
    std::string message;
    std::string trace;
};

class ProtectionOperationTest : public LinkTest, public testing::WithParamInterface<ProtectionRunCase> {};

TEST_P(ProtectionOperationTest, ResetsOnlyAfterAStart)
{
    const ProtectionRunCase& c = GetParam();
    settings.protection_mode = c.mode;
    fake_port.open_fails = c.open_fails;
    device.failures = c.failures;
    device.product_id = 0x440;
    EXPECT_EQ(run_protection_operation(), c.result);
    EXPECT_EQ(err(), c.message);
    EXPECT_EQ(trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProtectionOperationTest,
    testing::Values(ProtectionRunCase{"lock",
                                      ProtectionMode::lock,
                                      false,
                                      {},
                                      0,
                                      kStartOk + "Lock device...OK.\n",
                                      join({kStarted, kLock, kRunReset})},
                    ProtectionRunCase{"unlock",
                                      ProtectionMode::unlock,
                                      false,
                                      {},
                                      0,
                                      kStartOk + "Unlock device...OK.\n",
                                      join({kStarted, kGetId, kUnlock, kUnlockPoll, kRunReset})},
                    ProtectionRunCase{"unlockRefused",
                                      ProtectionMode::unlock,
                                      false,
                                      {{ScriptStep::protect_command}},
                                      4,
                                      kStartOk + "Unlock device...failed.\n",
                                      join({kStarted, kGetId, kUnlockRefused, kRunReset})},
                    ProtectionRunCase{
                        "portNotOpened", ProtectionMode::lock, true, {}, 5, kPortAbsent, "open"},
                    ProtectionRunCase{"noBootLoader",
                                      ProtectionMode::lock,
                                      false,
                                      {{ScriptStep::sync, 0, 3, Fault::silence}},
                                      6,
                                      kStartFailed,
                                      join({kLinkSetup, kAllBootTries})}),
    CaseName());

}   // namespace
