// Device profiles (--part): what each tells the host, where its memory ends,
// how its sectors erase, and that a busy device loses what the host sends.

#include <algorithm>
#include <chrono>

#include "tests/sim/sim_harness.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

struct PartCase {
    const char* name;
    Bytes get_id;         // the GET ID reply
    Bytes get_head;       // ACK, N and the version of the GET reply
    std::uint8_t erase;   // the erase command it lists
    std::uint32_t flash_end;
    std::uint32_t option_base;
};

class Parts : public SimTest, public testing::WithParamInterface<PartCase> {};

TEST_P(Parts, TellTheirIdentityAndRefuseWhatLiesPastTheirFlash)
{
    const PartCase& c = GetParam();
    start({"--part", c.name});
    sync();
    expect_reply(command(0x02), c.get_id);
    send(command(0x00));
    const Bytes get = receive(port_, 15, 1000);
    ASSERT_EQ(get.size(), 15u) << hex(get);
    EXPECT_EQ(hex(Bytes(get.begin(), get.begin() + 3)), hex(c.get_head));
    EXPECT_EQ(get[9], c.erase);

    write_block(c.flash_end - 256, filled(256, 0x5A));
    EXPECT_EQ(hex(read_block(c.flash_end - 256, 256)), hex(filled(256, 0x5A)));
    // The next block lies past the flash: refused at its address.
    expect_reply(command(0x31), {kAck});
    expect_reply(address_frame(c.flash_end), {kNack});
    expect_reply(command(0x11), {kAck});
    expect_reply(address_frame(c.flash_end), {kNack});
    // The option bytes are where the part keeps them.
    expect_reply(command(0x11), {kAck});
    expect_reply(address_frame(c.option_base), {kAck});
}

INSTANTIATE_TEST_SUITE_P(
    Sim, Parts,
    testing::Values(
        PartCase{"F0", {kAck, 0x01, 0x04, 0x40, kAck}, {kAck, 11, 0x21}, 0x43, kFlash + 0x10000, 0x1FFFF800},
        PartCase{
            "F1XL", {kAck, 0x01, 0x04, 0x30, kAck}, {kAck, 11, 0x21}, 0x43, kFlash + 0x100000, 0x1FFFF800},
        PartCase{"F4", {kAck, 0x01, 0x04, 0x13, kAck}, {kAck, 11, 0x31}, 0x44, kFlash + 0x100000, 0x1FFFC000},
        PartCase{"H7", {kAck, 0x01, 0x04, 0x50, kAck}, {kAck, 11, 0x90}, 0x44, kFlash + 0x200000, 0x5200201C},
        PartCase{"L0", {kAck, 0x01, 0x04, 0x47, kAck}, {kAck, 11, 0xC0}, 0x44, kFlash + 0x30000, 0x1FF80000}),
    CaseName());

TEST(PartList, NamesEveryFamily)
{
    const SimRun run = run_sim({"--part", "list"});
    EXPECT_EQ(run.status, 0);
    for (const char* name :
         {"F0 ", "F1 ", "F1XL ", "F3 ", "F4 ", "F7 ", "G0 ", "G4 ", "L0 ", "L1 ", "L4 ", "H7 ", "WB "}) {
        EXPECT_NE(run.out.find(std::string("\n") + name), std::string::npos) << name;
    }
}

TEST(PartList, RefusesAnUnknownPartAndMaximaWithoutOne)
{
    EXPECT_EQ(run_sim({"--part", "F9"}).status, 2);
    EXPECT_NE(run_sim({"--part", "F9"}).err.find("unknown part 'F9'"), std::string::npos);
    EXPECT_NE(run_sim({"--max-timings"}).err.find("--max-timings needs --part"), std::string::npos);
}

// F4 sectors: four of 16 KiB, one of 64 KiB, then 128 KiB ones; erasing
// sector 4 clears 0x08010000-0x0801FFFF and nothing around it.
TEST_F(SimTest, SectorsEraseAsLaidOut)
{
    start({"--part", "F4", "--erase-ms", "0"});
    sync();
    for (const std::uint32_t address : {0x0800FF00u, 0x08010000u, 0x0801FF00u, 0x08020000u}) {
        write_block(address, filled(256, 0x11));
    }
    expect_reply(command(0x44), {kAck});
    // One sector: N - 1 = 0, sector 4, and the XOR of all bytes.
    const auto started = std::chrono::steady_clock::now();
    expect_reply({0x00, 0x00, 0x00, 0x04, 0x04}, {kAck});
    // A 128 KiB sector takes its typical two seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_EQ(hex(read_block(0x0800FF00, 4)), hex(filled(4, 0x11)));
    EXPECT_EQ(hex(read_block(0x08010000, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x0801FFFC, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x08020000, 4)), hex(filled(4, 0x11)));
}

// A real USART is not read while the flash erases: a host that does not
// wait for the ACK loses what it sent meanwhile.
TEST_F(SimTest, BytesSentDuringAnEraseAreLost)
{
    start({"--erase-ms", "1000"});
    sync();
    expect_reply(command(0x44), {kAck});
    // The mass-erase parameter and, in the same write, a GET that comes
    // while the device erases.
    send(Bytes{0xFF, 0xFF, 0x00} + command(0x00));
    EXPECT_EQ(hex(receive(port_, 2, 2500)), hex({kAck}));
    ASSERT_TRUE(wait_for_event("overrun", 1));
    const std::vector<std::string> lines = event_lines();
    const auto overrun = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("\"overrun\"") != std::string::npos;
    });
    ASSERT_NE(overrun, lines.end());
    EXPECT_NE(overrun->find("\"lost\":2"), std::string::npos) << *overrun;
    // The device then takes the next command as usual.
    send(command(0x02));
    EXPECT_EQ(receive(port_, 5, 1000).size(), 5u);
}

// READOUT UNPROTECT on the slowest part at its maximum: the mass erase and
// the option bytes' reprogramming before the second ACK.
TEST_F(SimTest, MaxTimingsMakeUnprotectTakeTheMassErase)
{
    start({"--part", "L0", "--max-timings", "--protected"});
    sync();
    const auto started = std::chrono::steady_clock::now();
    expect_reply(command(0x92), {kAck});
    EXPECT_EQ(hex(receive(port_, 1, 7000)), hex({kAck}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5038 + 27));
}

}   // namespace
