// -i: the lines that say what is connected (the boot loader's own version
// and the unique ID among them), the operation on its own, and its lines
// ahead of another operation, against the scripted boot loader.

#include <string>
#include <vector>

#include "chip/parts.h"
#include "common/records.h"
#include "ops/device_report.h"
#include "ops/link_start.h"
#include "ops/operations.h"
#include "tests/support/link_fixture.h"

namespace {

const std::string kCommandsLine =
    "Protocol 3.1, commands: GET, GET VERSION, GET ID, READ MEMORY, GO, WRITE MEMORY, EXTENDED ERASE, "
    "WRITE PROTECT, WRITE UNPROTECT, READOUT PROTECT, READOUT UNPROTECT.\n";
const std::string kReadingAllowed = "Reading is allowed: readout protection is not set.\n";

class DeviceReportTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        settings.show_device = true;
    }

    void store_size(std::uint32_t address, std::uint16_t size_kib)
    {
        store_little_endian(device, address, size_kib, 2);
    }

    // The unique ID's three words, 0x01020304 ... at word 0 on.
    void store_uid(std::uint32_t address, std::uint32_t third_word_offset = 8)
    {
        store_little_endian(device, address, 0x04030201, 4);
        store_little_endian(device, address + 4, 0x08070605, 4);
        store_little_endian(device, address + third_word_offset, 0x0C0B0A09, 4);
    }
};

const std::string kF40xFlash = "Flash: 1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors.\n"
                               "Option bytes: 0x1fffc000-0x1fffc00f.\n";
const std::string kUidLine = "Unique device ID: 0C0B0A090807060504030201.\n";
// The F40x's and F42x's option fields where the option bytes read erased
// but for the F42x's word at 0x1FFFC008 (RDP 0xFF, DB1M clear).
const std::string kF40xErasedFields =
    "Option fields: RDP level 1 (0xFF), nRST_STDBY=1, nRST_STOP=1, WDG_SW=1, BOR_LEV=3.\n";
const std::string kF42xErasedFields =
    "Option fields: RDP level 1 (0xFF), nRST_STDBY=1, nRST_STOP=1, WDG_SW=1, BOR_LEV=3, BFB2=1, DB1M=0.\n";

TEST_F(DeviceReportTest, NamesThePartItsFlashAndOptionsThenResets)
{
    device.product_id = 0x413;
    store_size(0x1FFF7A22, 1024);
    store_little_endian(device, 0x1FFF77DB, 0x91FFFFFF, 4);
    store_uid(0x1FFF7A10);
    store_little_endian(device, 0x1FFFC000, 0xFFFFAAFF, 4);   // RDP 0xAA, USER 0xFF
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_EQ(err(),
              kStartOk + kCommandsLine + "Product ID 0x413: STM32F40x/41x.\n" +
                  "Boot loader V9.1 (ID 0x91), protocol 3.1.\n" + kF40xFlash + kUidLine + kReadingAllowed +
                  "Write protection: none.\n" +
                  "Option fields: RDP level 0 (0xAA), nRST_STDBY=1, nRST_STOP=1, WDG_SW=1, BOR_LEV=3.\n");
    EXPECT_TRUE(trace().ends_with(kRunReset));
    // Four bytes that end at the ID byte, and the twelve of the unique ID.
    ASSERT_GE(device.read.size(), 3u);
    EXPECT_EQ(device.read[1].address, 0x1FFF77DBu);
    EXPECT_EQ(device.read[1].data.size(), 4u);
    EXPECT_EQ(device.read[2].address, 0x1FFF7A10u);
    EXPECT_EQ(device.read[2].data.size(), 12u);
    EXPECT_EQ(device.count(ScriptStep::write_command), 0);
    EXPECT_EQ(device.count(ScriptStep::erase_command), 0);
}

// An ID the table does not know is printed as a number, and is no failure.
TEST_F(DeviceReportTest, UnknownIdIsANumberAndStillSucceeds)
{
    device.product_id = 0x0999;
    device.version = 0x22;
    device.commands = {0x00, 0x01, 0x02, 0x11, 0x31, 0x43, 0x99};
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_EQ(err(), kStartOk +
                         "Protocol 2.2, commands: GET, GET VERSION, GET ID, READ MEMORY, WRITE MEMORY, "
                         "ERASE, 0x99.\n"
                         "Product ID 0x999, which the parts table does not know.\n" +
                         kReadingAllowed + "Write protection: not known for this part.\n");
    EXPECT_TRUE(trace().ends_with(kRunReset));
}

TEST_F(DeviceReportTest, ReadoutProtectionShowsAsRefusedReading)
{
    device.product_id = 0x410;
    device.failures = {{ScriptStep::read_command, 0, 5, Fault::nack}};
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_EQ(err(),
              kStartOk + kCommandsLine +
                  "Product ID 0x410: STM32F10x medium-density.\n"
                  "Boot loader: the STM32F10x medium-density keeps no ID byte of its version; protocol "
                  "3.1.\n"
                  "Flash: up to 128 KiB at 0x08000000, 128 x 1 KiB pages.\n"
                  "The size register at 0x1ffff7e0 could not be read: the size is the largest of the "
                  "ID.\n"
                  "Option bytes: 0x1ffff800-0x1ffff80f.\n"
                  "Unique device ID: reading it was refused (readout protection).\n"
                  "Reading is refused: readout protection is set.\n"
                  "Write protection: not read, since readout protection refuses READ MEMORY.\n"
                  "Option fields: not read, since readout protection refuses READ MEMORY.\n");
}

// An ID byte or unique ID whose address the boot loader refuses: said so,
// and -i goes on.
TEST_F(DeviceReportTest, RefusedAddressesOfTheIdAndTheUniqueIdAreSaid)
{
    device.product_id = 0x413;
    store_size(0x1FFF7A22, 1024);
    device.failures = {{ScriptStep::read_address, 1, 2, Fault::nack}};
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_EQ(
        err(),
        kStartOk + kCommandsLine + "Product ID 0x413: STM32F40x/41x.\n" +
            "Boot loader: READ MEMORY of its ID byte at 0x1fff77de was refused (its address or count); "
            "protocol 3.1.\n" +
            kF40xFlash +
            "Unique device ID: READ MEMORY at 0x1fff7a10 failed (the address refused, or no answer).\n" +
            kReadingAllowed + "Write protection: none.\n" + kF40xErasedFields);
}

// The ID byte line says what the byte or the boot loader's answer was:
// an erased byte (0xFF) names no version, a NACK is a refusal, and only
// silence is no answer.
struct IdByteCase {
    const char* name;
    std::uint32_t stored;   // the four bytes that end at the ID byte
    std::vector<Failure> failures;
    std::string line;
};

class IdByteLineTest : public DeviceReportTest, public testing::WithParamInterface<IdByteCase> {};

TEST_P(IdByteLineTest, SaysWhatTheByteOrTheAnswerWas)
{
    const IdByteCase& c = GetParam();
    device.product_id = 0x413;
    store_size(0x1FFF7A22, 1024);
    store_little_endian(device, 0x1FFF77DB, c.stored, 4);
    device.failures = c.failures;
    EXPECT_EQ(run_identify_operation(), 0);
    const std::string messages = err();
    EXPECT_NE(messages.find("Product ID 0x413: STM32F40x/41x.\n" + c.line + kF40xFlash), std::string::npos)
        << messages;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IdByteLineTest,
    testing::Values(
        IdByteCase{"erased", 0xFFFFFFFF, {},
                   "Boot loader: its ID byte at 0x1fff77de reads 0xFF, so no version was programmed there; "
                   "protocol 3.1.\n"},
        IdByteCase{"addressRefused", 0x91FFFFFF, {{ScriptStep::read_address, 1, 1, Fault::nack}},
                   "Boot loader: READ MEMORY of its ID byte at 0x1fff77de was refused (its address or count); "
                   "protocol 3.1.\n"},
        IdByteCase{"addressUnanswered", 0x91FFFFFF, {{ScriptStep::read_address, 1, 1, Fault::silence}},
                   "Boot loader: READ MEMORY of its ID byte at 0x1fff77de got no answer, or a short one; "
                   "protocol 3.1.\n"}),
    CaseName());

// The L1's unique ID: words 0, 1 and 5 of the 24 bytes from 0x1FF800D0 on
// categories 3 to 6.
TEST_F(DeviceReportTest, SplitUniqueIdTakesItsThirdWordFromPlus0x14)
{
    device.product_id = 0x437;
    store_size(0x1FF800CC, 512);
    store_little_endian(device, 0x1FF01FFB, 0x40FFFFFF, 4);
    store_uid(0x1FF800D0, 0x14);
    EXPECT_EQ(run_identify_operation(), 0);
    const std::string messages = err();
    EXPECT_NE(messages.find("Boot loader V4.0 (ID 0x40), protocol 3.1.\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find(kUidLine), std::string::npos) << messages;
    ASSERT_GE(device.read.size(), 3u);
    EXPECT_EQ(device.read[2].data.size(), 24u);
}

// The F40x's V3.1 refuses READ MEMORY under readout protection with two
// NACKs, the second 30 ms late, after the discard before the next command.
// -i's refused reads each drop their second NACK, so that READOUT UNPROTECT
// after them gets its own answers.
TEST_F(DeviceReportTest, LateSecondNacksAreDroppedSoTheUnlockAfterThemWorks)
{
    device.product_id = 0x413;
    device.failures = {{ScriptStep::read_command, 0, 10, Fault::late_second_nack}};
    settings.protection_mode = ProtectionMode::unlock;
    EXPECT_EQ(run_protection_operation(), 0);
    const std::string messages = err();
    EXPECT_NE(
        messages.find("Boot loader: reading its ID byte at 0x1fff77de was refused (readout protection); "
                      "protocol 3.1.\n"),
        std::string::npos)
        << messages;
    // -i named the part, an F405/407: nothing is sent for its 32 s mass erase
    // after the unlock, with a dot a second from the third on, and the poll
    // after it finds the device back.
    EXPECT_TRUE(
        messages.ends_with("Reading is refused: readout protection is set.\n"
                           "Write protection: not read, since readout protection refuses READ MEMORY.\n"
                           "Option fields: not read, since readout protection refuses READ MEMORY.\n"
                           "Unlock device..." +
                           std::string(31, '.') + "OK.\n"))
        << messages;
    // The size register, the ID byte, the unique ID, the flash, the write
    // protection bits and the option fields.
    EXPECT_EQ(device.count(ScriptStep::read_command), 6);
}

struct ReportCase {
    const char* name;
    std::uint16_t product_id;
    std::uint16_t size_kib;
    std::uint32_t option_word;   // at 0x1FFFC008, where the F42x/43x keep DB1M
    std::vector<Failure> failures;
    std::string lines;   // from the product ID line to the readout line
    bool without_read_memory = false;
};

class DeviceReportLines : public DeviceReportTest, public testing::WithParamInterface<ReportCase> {};

TEST_P(DeviceReportLines, SayWhatTheChipWasFoundToBe)
{
    const ReportCase& c = GetParam();
    device.product_id = c.product_id;
    const Part& part = *find_part(c.product_id);
    store_size(part.flash_size_register, c.size_kib);
    store_little_endian(device, 0x1FFFC008, c.option_word, 4);
    device.failures = c.failures;
    if (c.without_read_memory)
        std::erase(device.commands, std::uint8_t{0x11});
    EXPECT_EQ(run_identify_operation(), 0);
    // The boot loader's version and the unique ID are other tests' concern.
    std::string messages = err();
    for (const char* start : {"\nBoot loader", "\nUnique device ID"}) {
        const std::size_t at = messages.find(start);
        if (at != std::string::npos)
            messages.erase(at + 1, messages.find('\n', at + 1) - at);
    }
    EXPECT_EQ(messages.substr(messages.find("Product ID")), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DeviceReportLines,
    testing::Values(
        // The H743 with 1 MiB keeps bank 2 at 0x08100000.
        ReportCase{"h7_banks_apart",
                   0x450,
                   1024,
                   0,
                   {},
                   "Product ID 0x450: STM32H74x/75x.\n"
                   "Flash: 1024 KiB at 0x08000000-0x0807ffff and 0x08100000-0x0817ffff, 8 x 128 KiB sectors "
                   "in 2 banks.\n"
                   "Option bytes: 0x5200201c-0x5200203f.\n" +
                       kReadingAllowed + "Write protection: not known for this part.\n"},
        ReportCase{"size_register_impossible",
                   0x450,
                   4096,
                   0,
                   {},
                   "Product ID 0x450: STM32H74x/75x.\n"
                   "Flash: up to 2048 KiB at 0x08000000, 16 x 128 KiB sectors in 2 banks.\n"
                   "The size register at 0x1ff1e880 reads 4096 KiB, which no STM32H74x/75x has: the size is "
                   "the largest of the ID.\n"
                   "Option bytes: 0x5200201c-0x5200203f.\n" +
                       kReadingAllowed + "Write protection: not known for this part.\n"},
        // DB1M clear: one bank of sectors 0-11; bank 2's option bytes named.
        ReportCase{
            "f42x_1m_one_bank",
            0x419,
            1024,
            0xFFFF3FFF,
            {},
            "Product ID 0x419: STM32F42x/43x.\n"
            "Flash: 1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors.\n"
            "Option bytes: 0x1fffc000-0x1fffc00f, and bank 2's at 0x1ffec000-0x1ffec00f (-o writes one "
            "area a run).\n" +
                kReadingAllowed + "Write protection: none.\n" + kF42xErasedFields},
        ReportCase{
            "f42x_1m_db1m_unread",
            0x419,
            1024,
            0xFFFF3FFF,
            {{ScriptStep::read_command, 1, 1, Fault::nack}},
            "Product ID 0x419: STM32F42x/43x.\n"
            "Flash: 1024 KiB at 0x08000000, 2 banks of 4 x 16 KiB, 1 x 64 KiB, 3 x 128 KiB sectors.\n"
            "The dual-bank option at 0x1fffc008 could not be read: whether bank 2 begins at 0x08080000 "
            "is not known.\n"
            "Option bytes: 0x1fffc000-0x1fffc00f, and bank 2's at 0x1ffec000-0x1ffec00f (-o writes one "
            "area a run).\n" +
                kReadingAllowed + "Write protection: not known, since the dual-bank option could not be read.\n" +
                kF42xErasedFields},
        ReportCase{
            "f7_option_unread",
            0x451,
            2048,
            0,
            {{ScriptStep::read_command, 1, 1, Fault::nack}},
            "Product ID 0x451: STM32F76x/77x.\n"
            "Flash: 2048 KiB at 0x08000000, in a bank mode that could not be told: its dual-bank option "
            "could not be read.\n"
            "Option bytes: 0x1fff0000-0x1fff001f.\n" +
                kReadingAllowed + "Write protection: not known for this part.\n"},
        // Without READ MEMORY nothing is read, and nothing is claimed of readout protection.
        ReportCase{
            "no_read_memory",
            0x413,
            1024,
            0,
            {},
            "Product ID 0x413: STM32F40x/41x.\n"
            "Flash: up to 1024 KiB at 0x08000000, 4 x 16 KiB, 1 x 64 KiB, 7 x 128 KiB sectors.\n"
            "The size register at 0x1fff7a22 could not be read: the size is the largest of the ID.\n"
            "Option bytes: 0x1fffc000-0x1fffc00f.\n"
            "The boot loader does not offer READ MEMORY, so whether reading is refused cannot be told.\n"
            "Write protection: not read, since the boot loader does not offer READ MEMORY.\n"
            "Option fields: not read, since the boot loader does not offer READ MEMORY.\n",
            true}),
    CaseName());

// GET ID refused: the lines say so, -i ends with 4, and the device still
// starts its program.
TEST_F(DeviceReportTest, RefusedGetIdEndsWith4AfterTheReset)
{
    EXPECT_EQ(run_identify_operation(), 4);
    EXPECT_EQ(err(),
              kStartOk + kCommandsLine + "GET ID failed, so the device cannot be named.\n" + kReadingAllowed);
    EXPECT_TRUE(trace().ends_with(kRunReset));
    device.bad_frames = 0;   // the refused GET ID
}

TEST_F(DeviceReportTest, NoLinkNoLines)
{
    fake_port.open_fails = true;
    EXPECT_EQ(run_identify_operation(), 5);
    EXPECT_EQ(err(), kPortAbsent);
}

// Beside another operation, the lines follow the start and the operation
// runs on the same link.
TEST_F(DeviceReportTest, LinesComeFirstThenTheOperationRuns)
{
    device.product_id = 0x0999;
    settings.read_start = 0x08000000;
    settings.read_count = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_read_operation(), 0);
    testing::internal::GetCapturedStdout();
    const std::string messages = err();
    EXPECT_EQ(messages.find(kStartOk + kCommandsLine + "Product ID 0x999"), 0u) << messages;
    EXPECT_NE(messages.find(kReadingAllowed + "Write protection: not known for this part.\n"
                                              "Reading memory 0x08000000-0x08000003."),
              std::string::npos)
        << messages;
    EXPECT_EQ(device.count(ScriptStep::sync), 1);
}

// Without -i the link sends no GET ID: the start is exactly as before.
TEST_F(DeviceReportTest, WithoutItNoGetIdIsSent)
{
    settings.show_device = false;
    device.product_id = 0x413;
    ASSERT_EQ(open_link(port), 0);
    EXPECT_EQ(trace(), kStarted);
    EXPECT_EQ(device.count(ScriptStep::get_id), 0);
    EXPECT_EQ(err(), kStartOk);
}

}   // namespace
