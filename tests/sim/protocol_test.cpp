// The boot loader protocol as the simulator plays it, byte for byte.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "tests/sim/sim_harness.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kFlashEnd = 0x08100000;
constexpr std::uint32_t kOptions = 0x1FFFF800;
constexpr std::uint32_t kPage = 0x800;

const Bytes kGetReply = {0x79, 0x0B, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21,
                         0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0x79};

TEST_F(SimTest, OnlyTheSyncByteStartsTheBootLoader)
{
    start();
    expect_silence({0x00, 0xFF, 0x11, 0xEE, 0x79});
    sync();
    // Once synchronised, a second sync byte begins a command that does not exist.
    expect_reply({0x7F, 0x80}, {kNack});
    expect_reply(command(0x00), kGetReply, true);
}

struct GetCase {
    const char* name;
    std::vector<std::string> args;
    Bytes get;
    Bytes get_version;
};

void PrintTo(const GetCase& test_case, std::ostream* out)
{
    *out << test_case.name;
}

class GetReplies : public SimTest, public testing::WithParamInterface<GetCase> {};

TEST_P(GetReplies, DescribeTheBootLoader)
{
    start(GetParam().args);
    sync();
    expect_reply(command(0x00), GetParam().get);
    expect_reply(command(0x01), GetParam().get_version);
    expect_reply(command(0x02), {kAck, 0x01, 0x04, 0x10, kAck}, true);
}

INSTANTIATE_TEST_SUITE_P(Sim, GetReplies,
                         testing::Values(GetCase{"Default", {}, kGetReply, {kAck, 0x31, 0x00, 0x00, kAck}},
                                         GetCase{
                                             "OwnList",
                                             {"--loader-version", "0x22", "--commands", "00,0x01,02,11,43"},
                                             {kAck, 0x05, 0x22, 0x00, 0x01, 0x02, 0x11, 0x43, kAck},
                                             {kAck, 0x22, 0x00, 0x00, kAck}}),
                         CaseName());

struct RefusalCase {
    const char* name;
    Bytes out;
    Bytes reply;
};

void PrintTo(const RefusalCase& test_case, std::ostream* out)
{
    *out << test_case.name;
}

// Every refusal ends in a NACK at the step that is wrong, and leaves the
// device reading the next command from its first byte.
class Refusals : public SimTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NackAndStayInStep)
{
    start();
    sync();
    expect_reply(GetParam().out, GetParam().reply);
    // Stray bytes from the refusal would show up in front of this reply.
    expect_reply(command(0x00), kGetReply, true);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, Refusals,
    testing::Values(
        RefusalCase{"BadComplement", {0x00, 0x00}, {kNack}},
        RefusalCase{"UnknownCommand", command(0x55), {kNack}},
        RefusalCase{
            "ReadAddressChecksum", command(0x11) + Bytes{0x08, 0x00, 0x00, 0x00, 0x09}, {kAck, kNack}},
        RefusalCase{"ReadUnmapped", command(0x11) + address_frame(0x20000000), {kAck, kNack}},
        RefusalCase{"ReadJustPastFlash", command(0x11) + address_frame(kFlashEnd), {kAck, kNack}},
        RefusalCase{"ReadLengthComplement",
                    command(0x11) + address_frame(kFlash) + Bytes{0x03, 0xFB},
                    {kAck, kAck, kNack}},
        RefusalCase{"ReadAcrossFlashEnd",
                    command(0x11) + address_frame(kFlashEnd - 4) + length_frame(8),
                    {kAck, kAck, kNack}},
        RefusalCase{"ReadAcrossOptionEnd",
                    command(0x11) + address_frame(kOptions + 12) + length_frame(8),
                    {kAck, kAck, kNack}},
        RefusalCase{"WriteDataChecksum",
                    command(0x31) + address_frame(kFlash) + Bytes{0x03, 1, 2, 3, 4, 0x00},
                    {kAck, kAck, kNack}},
        RefusalCase{"WriteUnmapped", command(0x31) + address_frame(0x20000000), {kAck, kNack}},
        RefusalCase{"WriteAcrossFlashEnd",
                    command(0x31) + address_frame(kFlashEnd - 4) + data_frame(filled(8, 0)),
                    {kAck, kAck, kNack}},
        RefusalCase{"ExtendedErasePageOutOfRange",
                    command(0x44) + Bytes{0x00, 0x00, 0x02, 0x00, 0x02},
                    {kAck, kNack}},
        RefusalCase{"ExtendedEraseChecksum", command(0x44) + Bytes{0xFF, 0xFF, 0x01}, {kAck, kNack}},
        RefusalCase{"BankEraseOnOneBank", command(0x44) + Bytes{0xFF, 0xFE, 0x01}, {kAck, kNack}},
        RefusalCase{"ReservedEraseCode", command(0x44) + Bytes{0xFF, 0xFC, 0x03}, {kAck, kNack}},
        RefusalCase{"WriteFlashSizeRegister", command(0x31) + address_frame(0x1FFFF7E0), {kAck, kNack}},
        RefusalCase{"ReadPastFlashSizeRegister",
                    command(0x11) + address_frame(0x1FFFF7E0) + length_frame(4),
                    {kAck, kAck, kNack}},
        RefusalCase{"GoOutsideFlash", command(0x21) + address_frame(kOptions), {kAck, kNack}},
        RefusalCase{"GoJustPastFlash", command(0x21) + address_frame(kFlashEnd), {kAck, kNack}},
        RefusalCase{"GoJustPastRam", command(0x21) + address_frame(0x20005000), {kAck, kNack}}),
    CaseName());

// GO leaves the boot loader for the program, in flash or in RAM: nothing
// answers until the host closes the port, which is the reset.
TEST_F(SimTest, GoRunsTheProgramUntilTheNextSession)
{
    start();
    for (const std::uint32_t address : {kFlash, kFlashEnd - 4, 0x20000000u, 0x20004FFCu}) {
        sync();
        expect_reply(command(0x21) + address_frame(address), {kAck, kAck}, true);
        expect_silence({0x7F});
        expect_silence(command(0x00));
        reopen();
    }
    ASSERT_TRUE(wait_for_event("go", 4));
    std::string gone;
    for (const std::string& line : event_lines())
        if (const std::size_t at = line.find("\"ev\":\"go\",\"addr\":\""); at != std::string::npos)
            gone += line.substr(at + 18, 10) + " ";
    EXPECT_EQ(gone, "0x08000000 0x080FFFFC 0x20000000 0x20004FFC ");
}

// --no-reset: a board whose reset line is not wired. Closing the port
// leaves the device as it was: synchronised, then in the program GO started.
TEST_F(SimTest, WithoutAResetTheDeviceStaysAsTheLastHostLeftIt)
{
    start({"--no-reset"});
    sync();
    reopen();
    expect_reply({0x7F, 0x80}, {kNack});
    expect_reply(command(0x00), kGetReply);
    expect_reply(command(0x21) + address_frame(kFlash), {kAck, kAck}, true);
    reopen();
    expect_silence({0x7F});
    expect_silence(command(0x00));
}

TEST_F(SimTest, WritesReadBackEveryByteValue)
{
    start();
    sync();
    for (const std::uint32_t address : {kFlash, kFlashEnd - 256}) {
        write_block(address, all_byte_values());
        EXPECT_EQ(hex(read_block(address, 256)), hex(all_byte_values())) << std::hex << address;
    }
    // Neighbours stay erased.
    EXPECT_EQ(hex(read_block(kFlash + 256, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlashEnd - 260, 4)), hex(filled(4, 0xFF)));
}

TEST_F(SimTest, ProgrammedFlashIsNotOverwritten)
{
    start();
    sync();
    const Bytes programmed = {0x00, 0x11, 0x22, 0x33};
    write_block(kFlash + 0x100, programmed);
    // The same value again has nothing to clear.
    write_block(kFlash + 0x100, programmed);
    // A block that would change a programmed byte is refused whole, its
    // erased part included.
    expect_reply(command(0x31) + address_frame(kFlash + 0xFC) +
                     data_frame({0x01, 0x02, 0x03, 0x04, 0x55, 0x11, 0x22, 0x33}),
                 {kAck, kAck, kNack}, true);
    EXPECT_EQ(hex(read_block(kFlash + 0xFC, 8)), hex({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x22, 0x33}));
}

struct EraseCase {
    const char* name;
    std::vector<std::string> args;
    Bytes erase;
    std::vector<bool> erased;   // pages 0, 1, 2 and the last page
};

void PrintTo(const EraseCase& test_case, std::ostream* out)
{
    *out << test_case.name;
}

class Erases : public SimTest, public testing::WithParamInterface<EraseCase> {};

TEST_P(Erases, ClearWholePagesToFF)
{
    start(GetParam().args);
    sync();
    const std::uint32_t pages[] = {kFlash, kFlash + kPage, kFlash + 2 * kPage, kFlashEnd - kPage};
    const Bytes data = {0x12, 0x34, 0x56, 0x78};
    for (const std::uint32_t page : pages) {
        write_block(page, data);
        write_block(page + kPage - 4, data);
    }
    expect_reply(GetParam().erase, {kAck, kAck}, true);
    for (std::size_t i = 0; i < 4; ++i) {
        const Bytes expected = GetParam().erased[i] ? filled(4, 0xFF) : data;
        EXPECT_EQ(hex(read_block(pages[i], 4)), hex(expected)) << "start of page " << i;
        EXPECT_EQ(hex(read_block(pages[i] + kPage - 4, 4)), hex(expected)) << "end of page " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, Erases,
    testing::Values(
        EraseCase{"ExtendedMass", {}, command(0x44) + Bytes{0xFF, 0xFF, 0x00}, {true, true, true, true}},
        // N = 1: pages 0 and 2.
        EraseCase{"ExtendedPages",
                  {},
                  command(0x44) + Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x03},
                  {true, false, true, false}},
        EraseCase{"Global",
                  {"--commands", "00,11,31,43"},
                  command(0x43) + Bytes{0xFF, 0x00},
                  {true, true, true, true}},
        // N = 0: page 1 alone.
        EraseCase{"Pages",
                  {"--commands", "00,11,31,43"},
                  command(0x43) + Bytes{0x00, 0x01, 0x01},
                  {false, true, false, false}}),
    CaseName());

TEST_F(SimTest, ReadoutProtectionRefusesMemoryAccess)
{
    start();
    sync();
    write_block(kFlash, {1, 2, 3, 4});
    expect_reply(command(0x82), {kAck, kAck}, true);
    // The device has reset itself: nothing counts before a new sync byte.
    expect_silence(command(0x00));
    sync();
    for (const std::uint8_t code : {0x11, 0x31, 0x44, 0x21, 0x82}) {
        expect_reply(command(code), {kNack});
    }
    expect_reply(command(0x00), kGetReply);
    expect_reply(command(0x02), {kAck, 0x01, 0x04, 0x10, kAck});
    reopen();
    sync();
    expect_reply(command(0x11), {kNack});
}

TEST_F(SimTest, ReadoutUnprotectErasesTheFlash)
{
    start({"--protected", "--fill", "5A"});
    sync();
    expect_reply(command(0x11), {kNack});
    expect_reply(command(0x92), {kAck, kAck}, true);
    expect_silence(command(0x00));
    sync();
    EXPECT_EQ(hex(read_block(kFlash, 256)), hex(filled(256, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlashEnd - 256, 256)), hex(filled(256, 0xFF)));
}

TEST_F(SimTest, OptionByteWriteStoresAndResets)
{
    start();
    sync();
    const Bytes first = {0xA5, 0x5A, 0x00, 0xFF, 0x11, 0xEE, 0x22, 0xDD,
                         0x33, 0xCC, 0x44, 0xBB, 0x55, 0xAA, 0x66, 0x99};
    write_block(kOptions, first);
    expect_silence(command(0x00));
    sync();
    EXPECT_EQ(hex(read_block(kOptions, 16)), hex(first));
    // Option bytes are rewritten as a whole, not programmed like flash.
    const Bytes second = filled(16, 0x00);
    write_block(kOptions, second);
    sync();
    EXPECT_EQ(hex(read_block(kOptions, 16)), hex(second));
}

// After a reset the boot loader starts before it listens: a 0x7F that comes
// too early is not read, one that comes later is answered. Closing the port
// is the reset, and so is the device's own after an option write; at power-on
// it has long been ready when a host comes.
TEST_F(SimTest, BootLoaderListensOnlyOnceStarted)
{
    start({"--startup-ms", "1000"});
    sync();
    reopen();
    const auto reset = std::chrono::steady_clock::now();
    expect_silence({0x7F});
    ASSERT_TRUE(wait_for_event("sync-while-starting", 1));
    std::this_thread::sleep_until(reset + std::chrono::milliseconds(1100));
    expect_reply({0x7F}, {kAck}, true);

    write_block(kOptions, filled(16, 0x00));
    const auto reset_by_itself = std::chrono::steady_clock::now();
    expect_silence({0x7F});
    ASSERT_TRUE(wait_for_event("sync-while-starting", 2));
    std::this_thread::sleep_until(reset_by_itself + std::chrono::milliseconds(1100));
    expect_reply({0x7F}, {kAck}, true);
}

// READOUT UNPROTECT acknowledges twice and then erases: what the host sends
// before the erase is over is lost.
TEST_F(SimTest, UnprotectErasesAfterItsSecondAck)
{
    start({"--protected", "--erase-ms", "600"});
    sync();
    const auto sent = std::chrono::steady_clock::now();
    expect_reply(command(0x92), {kAck, kAck});
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));
    expect_silence({0x7F});
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(700));
    expect_reply({0x7F}, {kAck}, true);
    EXPECT_EQ(hex(read_block(kFlash, 16)), hex(filled(16, 0xFF)));
}

TEST_F(SimTest, ClosingThePortResetsButKeepsMemory)
{
    start();
    sync();
    write_block(kFlash + 0x800, {0xDE, 0xAD, 0xBE, 0xEF});
    reopen();
    expect_silence(command(0x00));
    sync();
    EXPECT_EQ(hex(read_block(kFlash + 0x800, 4)), hex({0xDE, 0xAD, 0xBE, 0xEF}));
}

// A host that gives up on a slow erase and closes the port resets the
// device as well; the erase's late ACK must not greet the next host.
TEST_F(SimTest, ClosingThePortDuringALongEraseResets)
{
    start({"--erase-ms", "10000"});
    sync();
    expect_reply(command(0x44), {kAck});
    send({0xFF, 0xFF, 0x00});
    reopen();
    expect_silence(command(0x00));
    expect_reply({0x7F}, {kAck}, true);
}

TEST_F(SimTest, StateFileCarriesTheDeviceAcrossRuns)
{
    const std::string state = path("device.state");
    start({"--state", state});
    sync();
    write_block(kFlashEnd - 256, all_byte_values());
    write_block(kOptions, filled(16, 0x42));
    close_port();
    ASSERT_EQ(stop_sim(sim_), 0);
    EXPECT_TRUE(std::filesystem::exists(state));
    EXPECT_FALSE(std::filesystem::exists(state + ".tmp"));

    start({"--state", state});
    sync();
    EXPECT_EQ(hex(read_block(kFlashEnd - 256, 256)), hex(all_byte_values()));
    EXPECT_EQ(hex(read_block(kOptions, 16)), hex(filled(16, 0x42)));
    expect_reply(command(0x82), {kAck, kAck});
    close_port();
    ASSERT_EQ(stop_sim(sim_), 0);

    start({"--state", state});
    sync();
    expect_reply(command(0x11), {kNack});
}

TEST_F(SimTest, StateFileOfAnotherLayoutIsRefused)
{
    const std::string state = path("device.state");
    start({"--state", state});
    close_port();
    ASSERT_EQ(stop_sim(sim_), 0);
    const auto size = std::filesystem::file_size(state);

    const SimRun run = run_sim({"--state", state, "--flash-size", "0x10000"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("state file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::filesystem::file_size(state), size);
}

TEST_F(SimTest, EventLogHasOneLinePerHostAction)
{
    start();
    sync();
    write_block(kFlash, {1, 2, 3, 4});
    read_block(kFlash, 4);
    expect_reply({0x00, 0x00}, {kNack});
    reopen();
    const std::vector<std::string> expected = {"session", "sync", "cmd",  "write",
                                               "cmd",     "read", "nack", "hangup"};
    EXPECT_EQ(event_names(), expected);
    const std::regex line(R"(\{"t":[0-9]+\.[0-9],"ev":"[a-z]+"(,"[a-z]+":("[^"]*"|[0-9]+))*\})");
    const std::vector<std::string> lines = event_lines();
    for (const std::string& text : lines) {
        EXPECT_TRUE(std::regex_match(text, line)) << text;
    }
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_NE(lines[2].find(R"("code":"0x31")"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(R"("addr":"0x08000000","len":4)"), std::string::npos) << lines[3];
    EXPECT_NE(lines[5].find(R"("addr":"0x08000000","len":4)"), std::string::npos) << lines[5];
}

TEST_F(SimTest, LinkPointsAtThePortWhileRunning)
{
    const std::string link = path("port");
    // A stale link from an earlier run is replaced.
    ASSERT_EQ(symlink("/nonexistent/port", link.c_str()), 0);
    start({"--link", link});
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), slave_);
    close_port();
    port_ = open_port(link);
    ASSERT_GE(port_, 0);
    sync();
    close_port();
    EXPECT_EQ(stop_sim(sim_), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(SimTest, LinkNeverReplacesARealFile)
{
    const std::string file = path("port");
    {
        std::ofstream(file) << "keep";
    }
    const SimRun run = run_sim({"--link", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
}

TEST_F(SimTest, OnceEndsWithTheFirstSession)
{
    start({"--once"});
    sync();
    close_port();
    EXPECT_EQ(wait_for_exit(sim_, 3000), 0);
}

#ifdef __linux__
// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) {
        fields >> skip;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

TEST_F(SimTest, NoHostCostsNoCpu)
{
    start();
    sync();
    close_port();
    ASSERT_TRUE(wait_for_event("hangup", 1));
    const long before = cpu_ticks(sim_.child().pid());
    const auto wall = std::chrono::milliseconds(600);
    std::this_thread::sleep_for(wall);
    const long used = cpu_ticks(sim_.child().pid()) - before;
    // A polling loop that spins would take all of the wall time.
    EXPECT_LE(used * 1000 / sysconf(_SC_CLK_TCK), wall.count() / 4) << used << " ticks";
}
#endif

struct PacingCase {
    const char* name;
    std::vector<std::string> args;
    Bytes out;
    std::size_t reply_size;
    int at_least_ms;
};

void PrintTo(const PacingCase& test_case, std::ostream* out)
{
    *out << test_case.name;
}

// Lower bounds only: the emulated wire may be late, never early.
class Pacing : public SimTest, public testing::WithParamInterface<PacingCase> {};

TEST_P(Pacing, RepliesTakeTheirTime)
{
    start(GetParam().args);
    sync();
    const auto begin = std::chrono::steady_clock::now();
    send(GetParam().out);
    const Bytes reply = receive(port_, GetParam().reply_size, 5000);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_EQ(reply.size(), GetParam().reply_size);
    EXPECT_GE(took.count(), GetParam().at_least_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, Pacing,
    testing::Values(
        // 3 ACKs and 256 data bytes at 11 bits each: 297 ms at 9600 bit/s.
        PacingCase{
            "Baud", {"--baud", "9600"}, command(0x11) + address_frame(kFlash) + length_frame(256), 259, 296},
        // One delay per reply: three for a read.
        PacingCase{"Latency",
                   {"--latency-ms", "100"},
                   command(0x11) + address_frame(kFlash) + length_frame(4),
                   7,
                   300},
        PacingCase{"MassErase", {"--erase-ms", "300"}, command(0x44) + Bytes{0xFF, 0xFF, 0x00}, 2, 300}),
    CaseName());

}   // namespace
