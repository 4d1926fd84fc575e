// GO in place of the reset to run: after a write or a read, alone, after the
// option bytes' reset, refused or not offered; the control lines for every
// polarity; and the check of the vector that a write has just put there.

#include <cstdio>
#include <string>
#include <vector>

#include "chip/parts.h"
#include "common/records.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/device_report.h"
#include "ops/go.h"
#include "ops/operations.h"
#include "tests/support/link_fixture.h"

namespace {

const AddressRange kProgram = {0x08000000, 0x080001FF};
const std::string kErased = "Erasing flash memory...OK.\n";
const std::string kProgramWritten = "Writing memory 0x08000000-0x080001ff.\n.OK.\n";
const std::string kOptionsWritten = "Writing memory 0x1ffff800-0x1ffff80f.\n.OK.\n";

std::string starting(std::uint32_t address)
{
    char text[64];
    std::snprintf(text, sizeof text, "Starting the program at 0x%08x...", address);
    return text;
}

// The GO command and its address, and each ACK awaited, with boot select
// set to its run level (polarity 0) first.
std::string go_exchange(const char* address_frame)
{
    return std::string("DTR=1,RTS=1 discard send(21 DE) recv(1) send(") + address_frame + ") recv(1)";
}

void put_word(std::uint32_t address, std::uint32_t value)
{
    std::uint8_t* bytes = memory_image.flash + (address - kFlashBase);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A program from the flash base, with a vector at its start and one at 0x100.
// The program, into an F1 of medium density: a program's write asks GET ID.
void load_program(ScriptedBootLoader& device)
{
    device.product_id = 0x410;
    memory_image.program_range = kProgram;
    put_word(0x08000000, 0x20005000);
    put_word(0x08000004, 0x08000101);
    put_word(0x08000100, 0x20002000);
    put_word(0x08000104, 0x08000141);
}

// The calls the trace ends with, from a call's start.
void expect_trace_ends_with(const std::string& calls)
{
    const std::string all = trace();
    EXPECT_TRUE(all.ends_with(std::string(" ").append(calls))) << all;
}

void ask_for_go(std::uint32_t address)
{
    settings.go = true;
    settings.go_address = address;
}

using GoTest = LinkTest;

struct AfterWriteCase {
    const char* name;
    std::uint32_t address;
    const char* address_frame;
};

class GoAfterWriteTest : public LinkTest, public testing::WithParamInterface<AfterWriteCase> {};

// After the last block GO goes out, and no reset follows it: the program
// would start twice.
TEST_P(GoAfterWriteTest, StartsTheProgramWithoutAReset)
{
    const AfterWriteCase& c = GetParam();
    load_program(device);
    ask_for_go(c.address);

    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(err(), kStartOk + kErased + kProgramWritten + starting(c.address) + "OK.\n");
    EXPECT_EQ(device.started, std::vector<std::uint32_t>{c.address});
    expect_trace_ends_with(go_exchange(c.address_frame));
    const std::string all = trace();
    // With -c0 a cleared DTR holds reset.
    EXPECT_EQ(all.find("DTR=0", all.rfind("discard send(31 CE)")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Addresses, GoAfterWriteTest,
                         testing::Values(AfterWriteCase{"flashBase", 0x08000000, "08 00 00 00 08"},
                                         AfterWriteCase{"behindABootLoader", 0x08000100, "08 00 01 00 09"},
                                         AfterWriteCase{"ram", 0x20000000, "20 00 00 00 20"}),
                         CaseName());

TEST_F(GoTest, AloneStartsTheBootLoaderThenTheProgram)
{
    ask_for_go(0x08000000);
    EXPECT_EQ(run_go_operation(), 0);
    EXPECT_EQ(err(), kStartOk + starting(0x08000000) + "OK.\n");
    EXPECT_EQ(trace(), join({kStarted, go_exchange("08 00 00 00 08")}));
    EXPECT_EQ(device.started, std::vector<std::uint32_t>{0x08000000});
}

TEST_F(GoTest, AloneWithoutABootLoaderResetsAsAWriteDoes)
{
    ask_for_go(0x08000000);
    device.failures = {{ScriptStep::sync, 0, 3, Fault::silence}};
    EXPECT_EQ(run_go_operation(), 6);
    EXPECT_EQ(err(), kStartFailed);
    EXPECT_EQ(trace(), join({kLinkSetup, kAllBootTries, kRunReset}));
}

TEST_F(GoTest, AfterAReadStartsTheProgram)
{
    ask_for_go(0x08000000);
    settings.read_start = 0x08000000;
    settings.read_count = 16;
    testing::internal::CaptureStdout();   // the dump
    const int result = run_read_operation();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err(),
              kStartOk + "Reading memory 0x08000000-0x0800000f.\n.OK.\n" + starting(0x08000000) + "OK.\n");
    EXPECT_EQ(device.started, std::vector<std::uint32_t>{0x08000000});
}

TEST_F(GoTest, AfterShowingTheDeviceStartsTheProgram)
{
    settings.show_device = true;
    device.product_id = 0x410;
    ask_for_go(0x08000000);
    EXPECT_EQ(run_identify_operation(), 0);
    EXPECT_TRUE(err().ends_with(std::string("\n").append(starting(0x08000000)).append("OK.\n")));
    expect_trace_ends_with(go_exchange("08 00 00 00 08"));
    EXPECT_EQ(device.started, std::vector<std::uint32_t>{0x08000000});
}

// Bit 1 of the polarity inverts boot select, which GO sets to its run level;
// reset (DTR) is left where the boot entry released it.
struct PolarityCase {
    const char* name;
    std::uint32_t polarity;
    const char* lines;
};

class GoPolarityTest : public LinkTest, public testing::WithParamInterface<PolarityCase> {};

TEST_P(GoPolarityTest, SetsBootSelectToRunAndPulsesNoReset)
{
    settings.polarity = GetParam().polarity;
    ask_for_go(0x08000000);
    EXPECT_EQ(run_go_operation(), 0);
    EXPECT_EQ(line_trace(), GetParam().lines);
    err();
}

INSTANTIATE_TEST_SUITE_P(
    Levels, GoPolarityTest,
    testing::Values(PolarityCase{"polarity0", 0, "DTR=0,RTS=0 pause(50) DTR=1,RTS=0 pause(100) DTR=1,RTS=1"},
                    PolarityCase{"polarity1", 1, "DTR=1,RTS=0 pause(50) DTR=0,RTS=0 pause(100) DTR=0,RTS=1"},
                    PolarityCase{"polarity2", 2, "DTR=0,RTS=1 pause(50) DTR=1,RTS=1 pause(100) DTR=1,RTS=0"},
                    PolarityCase{"polarity3", 3, "DTR=1,RTS=1 pause(50) DTR=0,RTS=1 pause(100) DTR=0,RTS=0"},
                    PolarityCase{"polarity4", 4, "DTR=0,RTS=0 pause(50) DTR=0,RTS=1 pause(100) DTR=1,RTS=1"},
                    PolarityCase{"polarity6", 6, "DTR=1,RTS=0 pause(50) DTR=1,RTS=1 pause(100) DTR=0,RTS=1"}),
    CaseName());

// GO that is not offered or not carried out ends with 4, and the usual reset
// to run follows.
struct FailureCase {
    const char* name;
    std::vector<std::uint8_t> commands;
    std::vector<Failure> failures;
    std::string why;
    std::string sent;   // before the reset
};

class GoFailureTest : public LinkTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(GoFailureTest, GivesFourThenResets)
{
    const FailureCase& c = GetParam();
    device.commands = c.commands;
    start_link();
    device.failures = c.failures;
    ask_for_go(0x08000000);

    EXPECT_EQ(leave_boot_loader(port, 0, 0), 4);
    EXPECT_EQ(err(), starting(0x08000000) + "failed.\n" + c.why);
    EXPECT_EQ(trace(), join({c.sent, kRunReset}));
    EXPECT_TRUE(device.started.empty());
}

const std::vector<std::uint8_t> kAll = ScriptedBootLoader{}.commands;
const std::vector<std::uint8_t> kNoGo = {0x00, 0x01, 0x02, 0x11, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92};
const std::string kCommandSent = "DTR=1,RTS=1 discard send(21 DE) recv(1)";
const std::string kAddressSent = kCommandSent + " send(08 00 00 00 08) recv(1)";
const std::string kNoAnswer = "The boot loader did not answer GO.\n";

INSTANTIATE_TEST_SUITE_P(
    Steps, GoFailureTest,
    testing::Values(
        FailureCase{"notListed",
                    kNoGo,
                    {},
                    "The boot loader does not list GO: set BOOT0 low and reset the device to "
                    "start its program.\n",
                    ""},
        FailureCase{"commandRefused", kAll, {{ScriptStep::go_command}}, kReadoutProtectedHint, kCommandSent},
        FailureCase{"commandUnanswered",
                    kAll,
                    {{ScriptStep::go_command, 0, 1, Fault::silence}},
                    kNoAnswer,
                    kCommandSent},
        FailureCase{"addressRefused",
                    kAll,
                    {{ScriptStep::go_address}},
                    "The boot loader refused the address: this device has no flash or RAM "
                    "there.\n",
                    kAddressSent},
        FailureCase{"addressUnanswered",
                    kAll,
                    {{ScriptStep::go_address, 0, 1, Fault::silence}},
                    kNoAnswer,
                    kAddressSent}),
    CaseName());

TEST_F(GoTest, AFailedWriteSendsNoGo)
{
    load_program(device);
    ask_for_go(0x08000000);
    device.failures = {{ScriptStep::write_data, 1}};
    EXPECT_EQ(run_write_operation(kPlanProgram), 3);
    EXPECT_EQ(frames_equal_to({0x21, 0xDE}), 0);
    expect_trace_ends_with(kRunReset);
    err();
}

// The boot loader has just taken the program or answered a read, either of
// which it refuses under readout protection: a refused GO is not put down
// to protection. After option bytes, which may have set it, it still is.
struct ShownUnprotectedCase {
    const char* name;
    bool read;   // else a write
    const char* done;
};

class GoRefusedTest : public LinkTest, public testing::WithParamInterface<ShownUnprotectedCase> {};

TEST_P(GoRefusedTest, IsNotPutDownToProtectionRightAfterAWriteOrARead)
{
    const ShownUnprotectedCase& c = GetParam();
    ask_for_go(0x08000000);
    device.failures = {{ScriptStep::go_command}};
    int result = 0;
    if (c.read) {
        settings.read_start = 0x08000000;
        settings.read_count = 16;
        testing::internal::CaptureStdout();   // the dump
        result = run_read_operation();
        testing::internal::GetCapturedStdout();
    } else {
        load_program(device);
        result = run_write_operation(kPlanProgram);
    }
    EXPECT_EQ(result, 4);
    const std::string messages = err();
    EXPECT_EQ(messages.find(kReadoutProtectedHint), std::string::npos) << messages;
    EXPECT_NE(messages.find(starting(0x08000000) + "failed.\nThe boot loader refused GO, though it has just " +
                            c.done +
                            ", which it would not under readout protection: reset the device to start its "
                            "program.\n"),
              std::string::npos)
        << messages;
    expect_trace_ends_with(kRunReset);
}

INSTANTIATE_TEST_SUITE_P(Operations, GoRefusedTest,
                         testing::Values(ShownUnprotectedCase{"write", false, "taken the program"},
                                         ShownUnprotectedCase{"read", true, "answered the read"}),
                         CaseName());

TEST_F(GoTest, RefusedAfterOptionBytesMayBeProtection)
{
    load_program(device);
    memory_image.option_range = {0x1FFFF800, 0x1FFFF80F};
    ask_for_go(0x08000000);
    device.failures = {{ScriptStep::go_command}};
    EXPECT_EQ(run_write_operation(kPlanProgram | kPlanOptions), 4);
    EXPECT_NE(err().find(starting(0x08000000) + "failed.\n" + kReadoutProtectedHint), std::string::npos);
}

// Writing the option bytes resets the device: its own reset is waited for
// (a lone 0x7F, no reset of ours), and the boot loader that answers it is
// synchronised, so GO follows at once.
TEST_F(GoTest, AfterTheOptionBytesWaitsForTheDevicesOwnReset)
{
    load_program(device);
    memory_image.option_range = {0x1FFFF800, 0x1FFFF80F};
    ask_for_go(0x08000000);

    EXPECT_EQ(run_write_operation(kPlanProgram | kPlanOptions), 0);
    EXPECT_EQ(err(), kStartOk + kErased + kProgramWritten + kOptionsWritten + starting(0x08000000) + "OK.\n");
    expect_trace_ends_with(join({"timeouts(long) send(0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F) "
                                 "recv(1,long) timeouts(normal) timeouts(erase) discard send(7F) recv(1,erase) "
                                 "timeouts(normal)",
                                 go_exchange("08 00 00 00 08")}));
}

// A device whose boot loader comes back only after the wait for its own
// reset (silent to the six polls, the last 5 s after the write) is synchronised with the slow-start tries
// before GO.
TEST_F(GoTest, AfterTheOptionBytesADeviceNotBackIsStartedAgain)
{
    memory_image.option_range = {0x1FFFF800, 0x1FFFF80F};
    ask_for_go(0x08000000);
    device.failures = {{ScriptStep::sync, 1, 6, Fault::silence}};

    EXPECT_EQ(run_write_operation(kPlanOptions), 0);
    EXPECT_EQ(err(), kStartOk + kOptionsWritten +
                         "The device did not come back within 5 s after the option bytes were written.\n" +
                         starting(0x08000000) + "OK.\n");
    expect_trace_ends_with(join({kBootTry, go_exchange("08 00 00 00 08")}));
}

TEST_F(GoTest, ABootLoaderThatDoesNotComeBackAfterTheOptionBytesGivesFour)
{
    memory_image.option_range = {0x1FFFF800, 0x1FFFF80F};
    ask_for_go(0x08000000);
    // Silent to the six polls for its own reset, then to the three tries.
    device.failures = {{ScriptStep::sync, 1, 9, Fault::silence}};

    EXPECT_EQ(run_write_operation(kPlanOptions), 4);
    EXPECT_EQ(err(), kStartOk + kOptionsWritten +
                         "The device did not come back within 5 s after the option bytes were written.\n" +
                         starting(0x08000000) +
                         "failed.\nThe boot loader did not come back after the option bytes were written.\n");
    EXPECT_EQ(frames_equal_to({0x21, 0xDE}), 0);
    expect_trace_ends_with(join({kAllBootTries, kRunReset}));
}

// The vector GO jumps through, where the program was just written: a stack
// pointer on a word in RAM (or one above its end), a Thumb reset address in
// flash. One that does not pass is a warning, and GO still goes out.
struct VectorCase {
    const char* name;
    std::uint32_t address;
    std::uint32_t stack;
    std::uint32_t reset;
    std::string warning;
    bool erase_as_needed = false;
    int words_loaded = 0;   // with -e: of the stack and reset words, how many the files gave
    // The boot loader version the run has read, where it matters.
    std::uint16_t product_id = 0;
    std::uint8_t loader_id = 0;
};

// As identify_boot_loader leaves it after reading that ID byte.
void read_loader(std::uint16_t product_id, std::uint8_t id)
{
    const DeviceSignature* signature = find_signature(product_id);
    ASSERT_NE(signature, nullptr);
    boot_loader_facts = {.signature = signature,
                         .id_read = LoaderIdRead::read,
                         .id = id,
                         .version = find_version(*signature, id)};
}

class VectorCheckTest : public LinkTest, public testing::WithParamInterface<VectorCase> {};

TEST_P(VectorCheckTest, WarnsOfAnImplausibleVectorAndStillStarts)
{
    const VectorCase& c = GetParam();
    start_link();
    memory_image.program_range = kProgram;
    if (c.address >= kFlashBase && c.address < kFlashBase + kFlashSize - 8) {
        put_word(c.address, c.stack);
        put_word(c.address + 4, c.reset);
        if (c.words_loaded != 0) {
            const std::vector<std::uint8_t> words(memory_image.flash + (c.address - kFlashBase),
                                                  memory_image.flash + (c.address - kFlashBase) + 8);
            store_bytes(c.address, words.data(), static_cast<std::uint32_t>(4 * c.words_loaded));
        }
    }
    ask_for_go(c.address);
    settings.erase_as_needed = c.erase_as_needed;
    if (c.product_id != 0)
        read_loader(c.product_id, c.loader_id);

    EXPECT_EQ(leave_boot_loader(port, 0, kPlanProgram), 0);
    EXPECT_EQ(err(), c.warning + starting(c.address) + "OK.\n");
    EXPECT_EQ(device.started, std::vector<std::uint32_t>{c.address});
}

constexpr const char* kImplausible = "Warning: the vector at 0x%08x does not look like a program's: "
                                     "stack pointer 0x%08x, reset address 0x%08x.\n";

std::string implausible(std::uint32_t address, std::uint32_t stack, std::uint32_t reset)
{
    char text[160];
    std::snprintf(text, sizeof text, kImplausible, address, stack, reset);
    return text;
}

VectorCase bad(const char* name, std::uint32_t stack, std::uint32_t reset)
{
    return {name, 0x08000000, stack, reset, implausible(0x08000000, stack, reset)};
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, VectorCheckTest,
    testing::Values(
        VectorCase{"blink", 0x08000000, 0x20005000, 0x08000041, ""},
        VectorCase{"stackInRam", 0x08000000, 0x20001000, 0x08000101, ""},
        VectorCase{"stackAboveTheRamRegion", 0x08000000, 0x40000000, 0x08000101, ""},
        VectorCase{"stackAboveCoupledRam", 0x08000000, 0x10010000, 0x08000101, ""},
        bad("stackOffTheWord", 0x20004FFE, 0x08000101), bad("stackInFlash", 0x08001000, 0x08000101),
        bad("erased", 0xFFFFFFFF, 0xFFFFFFFF), bad("stackPastCoupledRam", 0x10010004, 0x08000101),
        bad("resetEven", 0x20005000, 0x08000100), bad("resetInRam", 0x20005000, 0x20000101),
        VectorCase{"notWritten", 0x08000400, 0x20005000, 0x08000101,
                   "Warning: nothing was written at 0x08000400 after the erase, where GO starts the "
                   "program.\n"},
        // The stack word is the program's last: the reset word was not written.
        VectorCase{"cutByTheEnd", 0x080001FC, 0x20005000, 0x08000101,
                   "Warning: of the vector at 0x080001fc only the stack pointer (0x20005000) was written, not "
                   "the reset address at 0x08000200.\n"},
        // -e keeps the flash around the files: what lies there is not known,
        // nor in the gaps between them; only bytes the files gave are checked.
        VectorCase{"keptByEraseAsNeeded", 0x08000400, 0x20005000, 0x08000101, "", true},
        VectorCase{"inAGapOfEraseAsNeeded", 0x08000100, 0, 0, "", true},
        VectorCase{"loadedWithEraseAsNeeded", 0x08000100, 0x20005000, 0x08000100,
                   implausible(0x08000100, 0x20005000, 0x08000100), true, 2},
        VectorCase{"halfLoadedWithEraseAsNeeded", 0x08000100, 0x20005000, 0x08000101,
                   "Warning: of the vector at 0x08000100 only the stack pointer (0x20005000) was written, not "
                   "the reset address at 0x08000104.\n",
                   true, 1},
        VectorCase{"ramIsNotChecked", 0x20000000, 0, 0, ""},
        // The F40x's V3.1 clocks the CCM RAM off at GO; V9.1 does not.
        VectorCase{
            "ccmStackOnF40xV31", 0x08000000, 0x10010000, 0x08000101,
            "Warning: boot loader V3.1 (ID 0x31) turns the CCM RAM's clock off at GO (AN2606), and the "
            "stack pointer 0x10010000 lies there: the program cannot use its stack until it turns the "
            "clock back on.\n",
            false, 0, 0x413, 0x31},
        VectorCase{"ccmStackOnF40xV91", 0x08000000, 0x10010000, 0x08000101, "", false, 0, 0x413, 0x91},
        // The H74x's V9.2 fails GO with a stack pointer within 16 bytes of its RAM's end.
        VectorCase{
            "h7StackAtTheEndOfAxiSram", 0x08000000, 0x24080000, 0x08000101,
            "Warning: boot loader V9.2 (ID 0x92) fails GO with a stack pointer less than 16 bytes below "
            "the end of its RAM (AN2606): 0x24080000, the RAM ending at 0x2407ffff.\n",
            false, 0, 0x450, 0x92},
        VectorCase{
            "h7Stack12BelowTheEnd", 0x08000000, 0x2001FFF4, 0x08000101,
            "Warning: boot loader V9.2 (ID 0x92) fails GO with a stack pointer less than 16 bytes below "
            "the end of its RAM (AN2606): 0x2001fff4, the RAM ending at 0x2001ffff.\n",
            false, 0, 0x450, 0x92},
        VectorCase{"h7Stack16BelowTheEnd", 0x08000000, 0x2407FFF0, 0x08000101, "", false, 0, 0x450, 0x92}),
    CaseName());

// -e erased the page that holds the vector, for a file's bytes elsewhere
// in it, and wrote neither word again: warned of as after a mass erase. A
// page -e left alone keeps what lay there, and is not.
struct ErasedVectorCase {
    const char* name;
    std::uint32_t go_address;
    std::string warning;
};

class ErasedVectorTest : public LinkTest, public testing::WithParamInterface<ErasedVectorCase> {};

TEST_P(ErasedVectorTest, WarnsOfAVectorInAPageThatEraseAsNeededErased)
{
    const ErasedVectorCase& c = GetParam();
    start_link();
    settings.erase_as_needed = true;
    const std::uint8_t data[16] = {1, 2, 3, 4};
    store_bytes(0x08000100, data, sizeof data);   // in page 0 of 1 KiB
    memory_image.program_range = {0x08000100, 0x0800010F};
    ask_for_go(c.go_address);
    const Part* f1 = find_part(0x410);
    ASSERT_NE(f1, nullptr);
    const Chip chip{.part = f1, .product_id = 0x410, .flash_size = f1->flash_size};

    EXPECT_EQ(leave_boot_loader(port, 0, kPlanProgram, false, &chip), 0);
    EXPECT_EQ(err(), c.warning + starting(c.go_address) + "OK.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ErasedVectorTest,
    testing::Values(ErasedVectorCase{"erasedPage", 0x08000000,
                                     "Warning: nothing was written at 0x08000000 after the erase, where GO "
                                     "starts the program.\n"},
                    ErasedVectorCase{"pageLeftAlone", 0x08000400, ""}),
    CaseName());

// GO into the RAM that the boot loader keeps for itself is refused before
// GO is sent: the F40x's V9.1 takes 0x20003000 on.
TEST_F(GoTest, IntoTheBootLoadersOwnRamIsRefusedBeforeGoIsSent)
{
    start_link();
    read_loader(0x413, 0x91);
    ask_for_go(0x20002000);
    EXPECT_EQ(leave_boot_loader(port, 0, 0), 4);
    EXPECT_EQ(err(),
              starting(0x20002000) +
                  "failed.\n0x20002000 lies outside the RAM that boot loader V9.1 (ID 0x91) takes for GO, "
                  "0x20003000-0x2001ffff (AN2606): nothing was sent.\n");
    EXPECT_EQ(device.count(ScriptStep::go_command), 0);
    EXPECT_TRUE(trace().ends_with(kRunReset));
}

}   // namespace
