// Mass erase with its fallback through readout protection, the protection
// commands themselves, and the lock/unlock operation.

#include <string>
#include <vector>

#include "front/settings.h"
#include "link/boot_loader.h"
#include "link/protection.h"
#include "tests/link/link_fixture.h"

namespace {

// The protection commands wait for both ACKs under the long timeouts.
const std::string kLock = "timeouts(long) send(82 7D) recv(1,long) recv(1,long) timeouts(normal)";
const std::string kUnlock = "timeouts(long) send(92 6D) recv(1,long) recv(1,long) timeouts(normal)";
const std::string kErasing = "Erasing flash memory...";
const std::string kAlternative = "trying alternative erase...\n";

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
    // Only the parameter's ACK, which comes once the flash is erased, gets the long timeouts.
    EXPECT_EQ(trace(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EraseCodeTest,
    testing::Values(
        EraseCodeCase{"extendedOnly", {0x00, 0x01, 0x02, 0x11, 0x31, 0x44, 0x82, 0x92},
                      "send(44 BB) recv(1) timeouts(long) send(FF FF 00) recv(1,long) timeouts(normal)"},
        EraseCodeCase{"standardOnly", {0x00, 0x01, 0x02, 0x11, 0x31, 0x43, 0x82, 0x92},
                      "send(43 BC) recv(1) timeouts(long) send(FF 00) recv(1,long) timeouts(normal)"},
        EraseCodeCase{"extendedListedFirst", {0x00, 0x44, 0x11, 0x43},
                      "send(44 BB) recv(1) timeouts(long) send(FF FF 00) recv(1,long) timeouts(normal)"},
        EraseCodeCase{"standardListedFirst", {0x00, 0x43, 0x11, 0x44},
                      "send(43 BC) recv(1) timeouts(long) send(FF 00) recv(1,long) timeouts(normal)"}),
    CaseName());

TEST_F(EraseTest, WithoutAnEraseCommandSendsNothing)
{
    device.commands = kNoErase;
    start_link();
    EXPECT_EQ(erase_flash(port), 4);
    EXPECT_EQ(err(), "Could not erase flash memory.");
    EXPECT_EQ(trace(), "");
}

TEST_F(EraseTest, LooksOnlyAtTheCodesTheBootLoaderSent)
{
    // Left over past the count: not part of this boot loader's list.
    boot_loader_info = {3, 0x31, {0x00, 0x01, 0x02, 0x44, 0x43}};
    EXPECT_EQ(erase_flash(3), 4);
    EXPECT_EQ(err(), "Could not erase flash memory.");
    EXPECT_EQ(trace(), "");
}

// A boot loader that refuses the erase (at the command or at the mass-erase
// parameter) is erased by locking and unlocking it, with a boot re-entry
// after each; the command list from the start is kept, so GET is not sent.
struct RefusedEraseCase {
    const char* name;
    Failure refusal;
    const char* until_refused;
};

class RefusedEraseTest : public LinkTest, public testing::WithParamInterface<RefusedEraseCase> {};

TEST_P(RefusedEraseTest, ErasesThroughLockAndUnlock)
{
    start_link();
    device.failures = {GetParam().refusal};
    EXPECT_EQ(erase_flash(port), 0);
    EXPECT_EQ(err(), kErasing + kAlternative + "Lock device...OK.\nUnlock device...OK.\n");
    EXPECT_EQ(trace(), join({GetParam().until_refused, kLock, kBootTry, kUnlock, kBootTry}));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedEraseTest,
    testing::Values(
        RefusedEraseCase{"commandNacked", {ScriptStep::erase_command}, "send(44 BB) recv(1)"},
        RefusedEraseCase{"commandUnanswered", {ScriptStep::erase_command, 0, 1, Fault::silence},
                         "send(44 BB) recv(1)"},
        RefusedEraseCase{"parameterNacked", {ScriptStep::erase_parameter},
                         "send(44 BB) recv(1) timeouts(long) send(FF FF 00) recv(1,long) timeouts(normal)"},
        RefusedEraseCase{"parameterUnanswered", {ScriptStep::erase_parameter, 0, 1, Fault::silence},
                         "send(44 BB) recv(1) timeouts(long) send(FF FF 00) recv(1,long) timeouts(normal)"}),
    CaseName());

// Each step of the alternative erase that fails ends it with 4; the boot
// re-entries are tried once and have no message of their own.
struct AlternativeFailureCase {
    const char* name;
    Failure failure;
    const char* messages;   // after "trying alternative erase...\n"
    std::string after_refusal;
};

class AlternativeFailureTest : public LinkTest,
                               public testing::WithParamInterface<AlternativeFailureCase> {};

TEST_P(AlternativeFailureTest, GivesFour)
{
    start_link();
    device.failures = {{ScriptStep::erase_command}, GetParam().failure};
    EXPECT_EQ(erase_flash(port), 4);
    EXPECT_EQ(err(), kErasing + kAlternative + GetParam().messages);
    EXPECT_EQ(trace(), join({"send(44 BB) recv(1)", GetParam().after_refusal}));
}

const std::string kLockRefused = "timeouts(long) send(82 7D) recv(1,long) timeouts(normal)";
const std::string kUnlockRefused = "timeouts(long) send(92 6D) recv(1,long) timeouts(normal)";

INSTANTIATE_TEST_SUITE_P(
    Steps, AlternativeFailureTest,
    testing::Values(
        AlternativeFailureCase{"lockNacked", {ScriptStep::protect_command, 0}, "Lock device...failed.\n", kLockRefused},
        AlternativeFailureCase{"lockNotConfirmed", {ScriptStep::protect_done, 0, 1, Fault::silence},
                               "Lock device...failed.\n", kLock},
        AlternativeFailureCase{"noBootLoaderAfterLock", {ScriptStep::sync, 0, 1, Fault::silence},
                               "Lock device...OK.\n", join({kLock, kBootTry})},
        AlternativeFailureCase{"unlockNacked", {ScriptStep::protect_command, 1},
                               "Lock device...OK.\nUnlock device...failed.\n",
                               join({kLock, kBootTry, kUnlockRefused})},
        AlternativeFailureCase{"unlockNotConfirmed", {ScriptStep::protect_done, 1, 1, Fault::silence},
                               "Lock device...OK.\nUnlock device...failed.\n", join({kLock, kBootTry, kUnlock})},
        AlternativeFailureCase{"noBootLoaderAfterUnlock", {ScriptStep::sync, 1, 1, Fault::nack},
                               "Lock device...OK.\nUnlock device...OK.\n",
                               join({kLock, kBootTry, kUnlock, kBootTry})}),
    CaseName());

struct ProtectionCase {
    const char* name;
    ProtectionMode mode;
    std::vector<Failure> failures;
    int result;
    const char* message;
    std::string trace;
    std::uint64_t clock_ms;   // 2001 ms for an ACK that does not come under the long timeouts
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
    testing::Values(
        ProtectionCase{"lock", ProtectionMode::lock, {}, 0, "Lock device...OK.\n", kLock, 0},
        ProtectionCase{"unlock", ProtectionMode::unlock, {}, 0, "Unlock device...OK.\n", kUnlock, 0},
        ProtectionCase{"lockNacked", ProtectionMode::lock, {{ScriptStep::protect_command}}, 4,
                       "Lock device...failed.\n", kLockRefused, 0},
        ProtectionCase{"unlockUnanswered", ProtectionMode::unlock,
                       {{ScriptStep::protect_command, 0, 1, Fault::silence}}, 4, "Unlock device...failed.\n",
                       kUnlockRefused, 2001},
        ProtectionCase{"lockAcknowledgedOnce", ProtectionMode::lock,
                       {{ScriptStep::protect_done, 0, 1, Fault::silence}}, 4, "Lock device...failed.\n", kLock, 2001},
        ProtectionCase{"unlockAcknowledgedOnce", ProtectionMode::unlock,
                       {{ScriptStep::protect_done, 0, 1, Fault::nack}}, 4, "Unlock device...failed.\n", kUnlock, 0}),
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
    EXPECT_EQ(run_protection_operation(), c.result);
    EXPECT_EQ(err(), c.message);
    EXPECT_EQ(trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProtectionOperationTest,
    testing::Values(
        ProtectionRunCase{"lock", ProtectionMode::lock, false, {}, 0, kStartOk + "Lock device...OK.\n",
                          join({kStarted, kLock, kRunReset})},
        ProtectionRunCase{"unlock", ProtectionMode::unlock, false, {}, 0, kStartOk + "Unlock device...OK.\n",
                          join({kStarted, kUnlock, kRunReset})},
        ProtectionRunCase{"unlockRefused", ProtectionMode::unlock, false, {{ScriptStep::protect_command}}, 4,
                          kStartOk + "Unlock device...failed.\n", join({kStarted, kUnlockRefused, kRunReset})},
        ProtectionRunCase{"portNotOpened", ProtectionMode::lock, true, {}, 5,
                          kPortAbsent, "open"},
        ProtectionRunCase{"noBootLoader", ProtectionMode::lock, false, {{ScriptStep::sync, 0, 3, Fault::silence}}, 6,
                          kStartFailed, join({kLinkSetup, repeat(kBootTry, 3)})}),
    CaseName());

}  // namespace
