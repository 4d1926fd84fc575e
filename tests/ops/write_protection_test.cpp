// Write protection against the scripted boot loader: WRITE UNPROTECT and
// WRITE PROTECT as operations (their frames, waits and refusals before
// anything is sent), the write path's check before it erases, and -i's line.

#include <algorithm>
#include <string>
#include <vector>

#include "chip/parts.h"
#include "image/memory_image.h"
#include "ops/operations.h"
#include "ops/write_protection.h"
#include "tests/support/link_fixture.h"

namespace {

constexpr std::uint32_t kF1Bits = 0x1FFFF808;
constexpr std::uint32_t kF4Bits = 0x1FFFC008;

class WriteProtectionTest : public LinkTest {
protected:
    void protect(const std::vector<std::uint8_t>& codes)
    {
        settings.write_protection = WriteProtectionRequest::protect;
        settings.protect_code_count = static_cast<std::uint16_t>(codes.size());
        std::copy(codes.begin(), codes.end(), settings.protect_codes);
    }

    // Neither command went out, and the device runs its program again.
    void expect_nothing_sent()
    {
        EXPECT_EQ(device.count(ScriptStep::write_protect_command), 0);
        EXPECT_TRUE(line_trace().ends_with(kRunReset));
    }
};

// After the second ACK, which the long timeout waits for: a lone 0x7F until
// the boot loader answers; its ACK says it has reset itself, and the reset
// to run follows. No reset comes before the second ACK.
const std::string kSecondAck = "timeouts(long) recv(1,long) timeouts(normal)";
const std::string kPoll = "discard send(7F) recv(1,erase)";
const std::string kBackAndRun = kSecondAck + " timeouts(erase) " + kPoll + " timeouts(normal) " + kRunReset;

TEST_F(WriteProtectionTest, UnprotectSendsTheCommandAndWaitsForTheDevicesOwnReset)
{
    device.product_id = 0x410;
    settings.write_protection = WriteProtectionRequest::unprotect;
    EXPECT_EQ(run_write_protection_operation(), 0);
    EXPECT_EQ(err(), kStartOk + "Removing write protection...OK.\n");
    EXPECT_EQ(device.unprotects, 1);
    EXPECT_TRUE(trace().ends_with("discard send(73 8C) recv(1) " + kBackAndRun)) << trace();
}

TEST_F(WriteProtectionTest, ProtectSendsTheCountTheCodesAndTheirXor)
{
    device.product_id = 0x413;
    protect({0, 1, 4});
    EXPECT_EQ(run_write_protection_operation(), 0);
    EXPECT_EQ(err(), kStartOk + "Setting write protection...OK.\n");
    ASSERT_EQ(device.protected_codes.size(), 1u);
    EXPECT_EQ(device.protected_codes[0], (std::vector<std::uint8_t>{0, 1, 4}));
    EXPECT_TRUE(trace().ends_with("discard send(63 9C) recv(1) send(02 00 01 04 07) " + kBackAndRun))
        << trace();
    EXPECT_EQ(device.bad_frames, 0);
}

struct RefusalCase {
    const char* name;
    std::optional<std::uint16_t> product_id;
    bool protect;
    std::vector<std::uint8_t> codes;
    std::string line;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> stored = {};   // address, 16-bit value
    std::vector<std::uint8_t> commands = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92};
    std::vector<Failure> failures = {};
};

class WriteProtectionRefusalTest : public WriteProtectionTest,
                                   public testing::WithParamInterface<RefusalCase> {};

// Each refusal comes before either command is sent, with a line and 4.
TEST_P(WriteProtectionRefusalTest, NothingIsSent)
{
    const RefusalCase& c = GetParam();
    device.product_id = c.product_id;
    device.commands = c.commands;
    device.failures = c.failures;
    for (const auto& [address, value] : c.stored)
        store_little_endian(device, address, value, 2);
    if (c.protect)
        protect(c.codes);
    else
        settings.write_protection = WriteProtectionRequest::unprotect;
    EXPECT_EQ(run_write_protection_operation(), 4);
    EXPECT_EQ(err(), kStartOk + c.line);
    expect_nothing_sent();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, WriteProtectionRefusalTest,
    testing::Values(
        RefusalCase{"notListed",
                    0x413,
                    false,
                    {},
                    "The boot loader does not list WRITE UNPROTECT (0x73).\n",
                    {},
                    {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x82, 0x92}},
        RefusalCase{"getIdRefused",
                    0x413,
                    true,
                    {0},
                    "--write-protect needs to know the part, and GET ID failed: nothing was sent.\n",
                    {},
                    {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92},
                    {{ScriptStep::get_id, 0, 1, Fault::nack}}},
        RefusalCase{"unknownPart",
                    0x999,
                    true,
                    {0},
                    "Product ID 0x999 is not in the parts table, so its write protection codes are unknown: "
                    "nothing was sent.\n"},
        RefusalCase{
            "codeBeyondTheSectors",
            0x413,
            true,
            {0, 12},
            "The STM32F40x/41x takes write protection codes 0-11, and 12 is not one: nothing was sent.\n"},
        RefusalCase{
            "codeBeyondTheLowDensityGroups",
            0x412,
            true,
            {8},
            "The STM32F10x low-density takes write protection codes 0-7, and 8 is not one: nothing was "
            "sent.\n"},
        RefusalCase{
            "areas",
            0x460,
            true,
            {0},
            "The STM32G07x/08x keeps its write protection as start-end page areas, and no document gives "
            "how its boot loader takes WRITE PROTECT's codes: nothing was sent.\n"},
        RefusalCase{
            "notInTheTable",
            0x416,
            true,
            {0},
            "The parts table does not give the write protection groups of the STM32L1xxx6(8/B): nothing "
            "was sent.\n"},
        RefusalCase{"sprmodUnprotect",
                    0x419,
                    false,
                    {},
                    "SPRMOD is set on the STM32F42x/43x: its write protection bits select proprietary-code "
                    "protection, which only clearing readout protection (level 1 to 0) removes. Nothing was "
                    "sent.\n",
                    {{kF4Bits, 0x8001}}},
        RefusalCase{"sprmodProtect",
                    0x419,
                    true,
                    {0},
                    "SPRMOD is set on the STM32F42x/43x: its write protection bits select proprietary-code "
                    "protection, which only clearing readout protection (level 1 to 0) removes. Nothing was "
                    "sent.\n",
                    {{kF4Bits, 0x8000}}}),
    CaseName());

// Under readout protection the boot loader refuses the command itself, and
// READ MEMORY as well: only a read refused in this run names readout
// protection and -u, which erases the flash; one that was answered rules it out.
struct CommandRefusalCase {
    const char* name;
    std::uint16_t product_id;
    std::vector<Failure> failures;              // besides the refused command
    std::string line;
};

class CommandRefusalTest : public WriteProtectionTest, public testing::WithParamInterface<CommandRefusalCase> {};

TEST_P(CommandRefusalTest, NamesReadoutProtectionOnlyOnEvidence)
{
    const CommandRefusalCase& c = GetParam();
    device.product_id = c.product_id;
    device.failures = c.failures;
    device.failures.push_back({ScriptStep::write_protect_command, 0, 1, Fault::nack});
    settings.write_protection = WriteProtectionRequest::unprotect;
    EXPECT_EQ(run_write_protection_operation(), 4);
    EXPECT_EQ(err(), kStartOk + "Removing write protection...failed.\n" + c.line);
    EXPECT_TRUE(line_trace().ends_with(kRunReset));
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, CommandRefusalTest,
    testing::Values(
        // The flash-size register was read.
        CommandRefusalCase{"afterAnAnsweredRead", 0x410, {},
                           "The boot loader refused WRITE UNPROTECT, though it took READ MEMORY or WRITE MEMORY "
                           "in this run, which it would not under readout protection.\n"},
        CommandRefusalCase{"afterARefusedRead", 0x410, {{ScriptStep::read_command, 0, 1, Fault::nack}},
                           kReadoutProtectedHint},
        CommandRefusalCase{"withNothingRead", 0x410, {{ScriptStep::get_id, 0, 1, Fault::nack}},
                           "The boot loader refused WRITE UNPROTECT: readout protection would, and -i tells "
                           "whether it is set.\n"}),
    CaseName());

// A second ACK that does not come: failed, and no poll for the device.
TEST_F(WriteProtectionTest, MissingSecondAckFails)
{
    device.product_id = 0x413;
    device.failures = {{ScriptStep::write_protect_done, 0, 1, Fault::silence}};
    protect({1});
    EXPECT_EQ(run_write_protection_operation(), 4);
    EXPECT_EQ(err(), kStartOk + "Setting write protection...failed.\n"
                                "The boot loader did not say that the option bytes were programmed.\n");
    EXPECT_TRUE(trace().ends_with("recv(1,long) timeouts(normal) " + kRunReset)) << trace();
}

// After the change the device's own reset is waited for its full 5 s (a
// poll at each second up to the fifth), then the tries of a start, and only
// then a failure; a NACK is a boot loader that did not reset itself, which
// one reset of ours makes load the change; a port that goes away is named.
struct ChangeReturnCase {
    const char* name;
    std::vector<Failure> failures;   // the start's synchronisation is the first
    int receives_until_gone;
    int result;
    std::string line;        // after "Removing write protection...OK.\n"
    std::string after_ack;   // after the second ACK
};

class ChangeReturnTest : public WriteProtectionTest, public testing::WithParamInterface<ChangeReturnCase> {};

TEST_P(ChangeReturnTest, WaitsFiveSecondsThenTries)
{
    const ChangeReturnCase& c = GetParam();
    device.product_id = 0x413;
    device.failures = c.failures;
    fake_port.receives_until_gone = c.receives_until_gone;
    settings.write_protection = WriteProtectionRequest::unprotect;
    EXPECT_EQ(run_write_protection_operation(), c.result);
    EXPECT_EQ(err(), kStartOk + "Removing write protection...OK.\n" + c.line);
    EXPECT_TRUE(trace().ends_with("discard send(73 8C) recv(1) " + kSecondAck + " " + c.after_ack)) << trace();
}

INSTANTIATE_TEST_SUITE_P(
    Returns, ChangeReturnTest,
    testing::Values(
        ChangeReturnCase{"backAtTheFifthSecond",
                         {{ScriptStep::sync, 1, 5, Fault::silence}},
                         -1,
                         0,
                         "",
                         join({"timeouts(erase)", repeat(kPoll, 6), "timeouts(normal)", kRunReset})},
        ChangeReturnCase{"foundByATry",
                         {{ScriptStep::sync, 1, 7, Fault::silence}},
                         -1,
                         0,
                         "",
                         join({"timeouts(erase)", repeat(kPoll, 6), "timeouts(normal)", boot_tries(2), kRunReset})},
        ChangeReturnCase{"notResetByItself",
                         {{ScriptStep::sync, 1, 1, Fault::nack}},
                         -1,
                         0,
                         "",
                         join({"timeouts(erase)", kPoll, "timeouts(normal)", kBootTry, kRunReset})},
        ChangeReturnCase{"neverBack",
                         {{ScriptStep::sync, 1, 1000, Fault::silence}},
                         -1,
                         4,
                         "The boot loader did not come back after the change: no answer for 5 s, nor after a "
                         "reset.\n",
                         join({"timeouts(erase)", repeat(kPoll, 6), "timeouts(normal)", kAllBootTries, kRunReset})},
        // The receives of the start, GET ID, the size register, the ID byte
        // and the command's two answers; the first poll finds the port gone.
        ChangeReturnCase{"portGoneWhileWaiting",
                         {},
                         19,
                         4,
                         "The port went away: the adapter was unplugged, or the network server closed the "
                         "connection.\n",
                         join({"timeouts(erase)", kPoll, "timeouts(normal)", kRunReset})}),
    CaseName());

// The G07x/08x boot loader V11.2 does not launch new option bytes itself
// (AN2606): a line asks for a power cycle. Its ID byte says which it is;
// where it names no version (erased), the line asks all the same, without
// saying that this boot loader is V11.2.
struct PowerCycleCase {
    const char* name;
    std::uint8_t id;
    std::string line;
};

class PowerCycleTest : public WriteProtectionTest, public testing::WithParamInterface<PowerCycleCase> {};

TEST_P(PowerCycleTest, OnlyTheBootLoaderThatMayNeedItAsksForIt)
{
    device.product_id = 0x460;
    settings.write_protection = WriteProtectionRequest::unprotect;
    store_little_endian(device, 0x1FFF6FFB, static_cast<std::uint32_t>(GetParam().id) << 24 | 0xFFFFFF, 4);
    EXPECT_EQ(run_write_protection_operation(), 0);
    EXPECT_EQ(err(), kStartOk + "Removing write protection...OK.\n" + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    LoaderIds, PowerCycleTest,
    testing::Values(PowerCycleCase{"V112", 0xB2,
                                   "Power-cycle the device for the change to take effect: boot loader V11.2 (ID "
                                   "0xB2) does not load new option bytes (AN2606).\n"},
                    PowerCycleCase{"V113", 0xB3, ""}, PowerCycleCase{"V114", 0xB4, ""},
                    PowerCycleCase{"erased", 0xFF,
                                   "Power-cycle the device for the change to take effect: the boot loader, if it "
                                   "is V11.2 (its version is not known), does not load new option bytes "
                                   "(AN2606).\n"}),
    CaseName());

// -i shows the protection, in the part's units, from the F1's WRP0-WRP3 and
// their complements; a byte whose complement does not match claims no
// protection, and a line of its own says so.
struct IdentifyCase {
    const char* name;
    std::uint32_t low;    // WRP0, nWRP0, WRP1, nWRP1
    std::uint32_t high;   // WRP2 ... nWRP3
    std::string lines;
};

class IdentifyProtectionTest : public WriteProtectionTest, public testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyProtectionTest, ShowsTheProtectedUnits)
{
    device.product_id = 0x410;
    store_little_endian(device, 0x1FFFF7E0, 128, 2);
    store_little_endian(device, kF1Bits, GetParam().low, 4);
    store_little_endian(device, kF1Bits + 4, GetParam().high, 4);
    settings.show_device = true;
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_NE(err().find(GetParam().lines), std::string::npos) << err();
}

INSTANTIATE_TEST_SUITE_P(
    F1, IdentifyProtectionTest,
    testing::Values(
        // WRP0 0xFC: groups 0 and 1, pages 0-7; WRP3 0x7F: group 31, pages 124-127.
        IdentifyCase{"pages", 0x00FF03FC, 0x807F00FF, "Write protection: pages 0-7, 124-127.\n"},
        // WRP0 0xFE: pages 0-3; WRP1 0x00 beside 0x00.
        IdentifyCase{"mismatch", 0x000001FE, 0x00FF00FF,
                     "Write protection: pages 0-3.\n"
                     "Write protection: the option byte and its complement do not match at 0x1ffff80a, so its "
                     "bits claim no protection.\n"}),
    CaseName());

// A 512 KiB F40x has sectors 0-7: nWRP bits 8-11, all clear here, name none.
TEST_F(WriteProtectionTest, IdentifyNamesOnlyTheSectorsThePartHas)
{
    device.product_id = 0x413;
    store_little_endian(device, 0x1FFF7A22, 512, 2);
    store_little_endian(device, kF4Bits, 0x0000, 2);
    settings.show_device = true;
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_NE(err().find("Write protection: sectors 0-7.\n"), std::string::npos) << err();
}

// The one read of the protection state: every span the part's table names,
// decoded, and not a line printed, whatever the outcome.
struct PartReadCase {
    const char* name;
    std::uint16_t product_id;
    std::vector<Failure> failures;
    ProtectionStatus status;
    std::string gap;   // describe_protection_gap's clause
    std::vector<std::uint32_t> reads;
    bool sector12_protected = false;
};

class PartProtectionTest : public WriteProtectionTest, public testing::WithParamInterface<PartReadCase> {};

TEST_P(PartProtectionTest, ReadsWhatTheTableNamesAndPrintsNothing)
{
    const PartReadCase& c = GetParam();
    device.product_id = c.product_id;
    store_little_endian(device, kF4Bits, 0x0FFF, 2);      // SPRMOD clear, no sector of bank 1
    store_little_endian(device, 0x1FFEC008, 0x0FFE, 2);   // bank 2's nWRP: sector 12
    start_link();
    device.failures = c.failures;
    Chip chip;
    chip.part = find_part(c.product_id);
    chip.product_id = c.product_id;
    chip.flash_size = chip.part != nullptr ? chip.part->flash_size : 0;
    PartProtection found;
    read_part_protection(port, chip, found);
    EXPECT_EQ(found.state.status, c.status);
    char gap[160];
    describe_protection_gap(found, gap, sizeof gap);
    EXPECT_EQ(std::string(gap), c.gap);
    std::vector<std::uint32_t> reads;
    for (const MemoryBlock& block : device.read)
        reads.push_back(block.address);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(protected_at(found.state, chip, 0x08100000), c.sector12_protected);
    EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    States, PartProtectionTest,
    testing::Values(
        PartReadCase{"f42x_both_banks", 0x419, {}, ProtectionStatus::read, "", {0x1FFFC008, 0x1FFEC008}, true},
        PartReadCase{"bank_2_unanswered",
                     0x419,
                     {{ScriptStep::read_command, 1, 1, Fault::silence}},
                     ProtectionStatus::not_read,
                     "not read, the boot loader did not answer READ MEMORY at 0x1ffec008",
                     {0x1FFFC008}},
        PartReadCase{"refused",
                     0x413,
                     {{ScriptStep::read_command, 0, 1, Fault::nack}},
                     ProtectionStatus::not_read,
                     "not read, since readout protection refuses READ MEMORY",
                     {}},
        // L1: no document at hand gives its bits; nothing is sent.
        PartReadCase{"no_document", 0x416, {}, ProtectionStatus::not_known, "not known for this part", {}},
        PartReadCase{"unknown_id", 0x999, {}, ProtectionStatus::not_known, "not known for this part", {}}),
    CaseName());

class EraseAsNeededProtectionTest : public WriteProtectionTest {
protected:
    void SetUp() override
    {
        WriteProtectionTest::SetUp();
        settings.erase_as_needed = true;
        device.product_id = 0x413;
        store_little_endian(device, 0x1FFF7A22, 1024, 2);
    }
};

// -e refuses a protected sector by its bits, before anything is erased.
TEST_F(EraseAsNeededProtectionTest, ProtectedSectorIsRefusedBeforeTheErase)
{
    store_little_endian(device, kF4Bits, 0x0FFC, 2);   // sectors 0 and 1
    const std::uint8_t data[] = {1, 2, 3, 4};
    store_bytes(0x08004000, data, sizeof data);
    store_bytes(0x08008000, data, sizeof data);
    EXPECT_EQ(run_write_operation(kPlanProgram), 4);
    EXPECT_EQ(err(), kStartOk + "Sector 1 is write-protected: --write-unprotect removes the protection.\n");
    EXPECT_EQ(device.count(ScriptStep::erase_command), 0);
    EXPECT_EQ(device.count(ScriptStep::write_command), 0);
}

// A sector whose writes are acknowledged and dropped, as a write-protected
// one's are where the bits said nothing or were not read, fails its sample:
// 3, and the line names it. Before the samples this ended with 0.
TEST_F(EraseAsNeededProtectionTest, SectorThatDropsItsWritesFailsItsSample)
{
    device.dropped_low = 0x08004000;
    device.dropped_high = 0x08007FFF;
    const std::uint8_t data[] = {1, 2, 3, 4};
    store_bytes(0x08000000, data, sizeof data);
    store_bytes(0x08004000, data, sizeof data);
    EXPECT_EQ(run_write_operation(kPlanProgram), 3);
    EXPECT_EQ(err(), kStartOk + "Erasing flash memory 0x08000000-0x08007fff (2 sectors)...OK.\n"
                                "Writing memory 0x08000000-0x080040ff.\n..failed.\n"
                                "Sector 1 at 0x08004000 does not hold what was written to it: it may be "
                                "write-protected (-i shows the write protection, --write-unprotect removes "
                                "it).\n");
    EXPECT_EQ(device.count(ScriptStep::write_command), 2);
    EXPECT_TRUE(line_trace().ends_with(kRunReset));
}

// The default write looks at the protection before its mass erase, which
// would meet every unit: any protected unit refuses it with 4, nothing
// erased or written. A part whose protection stops the mass erase says so.
// Bits that cannot be read are one line, and the run goes on: under readout
// protection to the refused erase and the alternative erase.
struct DefaultWriteCase {
    const char* name;
    std::uint16_t product_id;
    std::uint32_t bits_at;
    std::uint32_t bits;   // as stored, little-endian, 2 bytes
    std::vector<Failure> failures;
    int result;
    std::string messages;   // after the start
    int erases;
};

class DefaultWriteProtectionTest : public WriteProtectionTest,
                                   public testing::WithParamInterface<DefaultWriteCase> {};

TEST_P(DefaultWriteProtectionTest, RefusesBeforeTheMassEraseWhatItWouldMeet)
{
    const DefaultWriteCase& c = GetParam();
    device.product_id = c.product_id;
    if (c.bits_at != 0)
        store_little_endian(device, c.bits_at, c.bits, 2);
    device.failures = c.failures;
    std::uint8_t data[0x800];
    std::fill(std::begin(data), std::end(data), 0x5A);
    store_bytes(0x08000000, data, sizeof data);
    EXPECT_EQ(run_write_operation(kPlanProgram), c.result);
    EXPECT_TRUE(err().starts_with(kStartOk + c.messages));
    EXPECT_EQ(device.count(ScriptStep::erase_command), c.erases);
    if (c.result == 4 && c.erases == 0) {
        EXPECT_EQ(device.count(ScriptStep::write_command), 0);
        EXPECT_TRUE(line_trace().ends_with(kRunReset));
    }
}

const std::string kStopsTheMassErase =
    "On the STM32F40x/41x a write-protected unit stops the whole mass erase, which the boot loader "
    "acknowledges all the same; -e erases only the pages or sectors the files cover.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultWriteProtectionTest,
    testing::Values(
        DefaultWriteCase{"f4SectorUnderTheProgram", 0x413, kF4Bits, 0x0FFE, {}, 4,
                         "Sector 0 is write-protected: --write-unprotect removes the protection.\n" +
                             kStopsTheMassErase,
                         0},
        // Far from the program, sector 5 stops the F4's mass erase all the same.
        DefaultWriteCase{"f4SectorAwayFromTheProgram", 0x413, kF4Bits, 0x0FDF, {}, 4,
                         "Sector 5 is write-protected: --write-unprotect removes the protection.\n" +
                             kStopsTheMassErase,
                         0},
        // WRP0 0xFE: group 0, pages 0-3, which the program fills.
        DefaultWriteCase{"f1GroupUnderTheProgram", 0x410, kF1Bits, 0x01FE, {}, 4,
                         "Pages 0-3 are write-protected: --write-unprotect removes the protection.\n", 0},
        // WRP0 0xFB: group 2, pages 8-11, which the mass erase would meet.
        DefaultWriteCase{"f1GroupAwayFromTheProgram", 0x410, kF1Bits, 0x04FB, {}, 4,
                         "Pages 8-11 are write-protected: --write-unprotect removes the protection.\n"
                         "The mass erase of a default write would meet them; -e erases only the pages or "
                         "sectors the files cover.\n",
                         0},
        DefaultWriteCase{"f1Unprotected", 0x410, 0, 0, {}, 0, "Erasing flash memory...OK.\n", 1},
        // The size register's READ MEMORY answered, the bits' did not.
        DefaultWriteCase{"bitsUnanswered",
                         0x413,
                         0,
                         0,
                         {{ScriptStep::read_address, 1, 1, Fault::silence}},
                         0,
                         "Write protection: not read, the boot loader did not answer READ MEMORY at "
                         "0x1fffc008.\nErasing flash memory...OK.\n",
                         1},
        // Readout protection refuses READ MEMORY and the erase: the
        // documented way out still runs, and the write after it.
        DefaultWriteCase{"readoutProtected",
                         0x410,
                         0,
                         0,
                         {{ScriptStep::read_command, 0, 2}, {ScriptStep::erase_command}},
                         0,
                         "Write protection: not read, since readout protection refuses READ MEMORY.\n"
                         "Erasing flash memory...trying alternative erase...\n",
                         1}),
    CaseName());

}   // namespace
