// The boot loader's own version on the simulated parts: its ID byte, the
// unique ID, the RAM it leaves to the host, and the limitations of the
// versions that have them, each as a host meets it on the wire.

#include <chrono>
#include <thread>

#include "tests/sim/sim_harness.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

struct SignatureCase {
    const char* name;
    std::vector<std::string> args;
    std::uint32_t id_address;   // 0: none
    std::uint8_t id;
    std::uint32_t uid_address;
    bool uid_split;
};

class Signatures : public SimTest, public testing::WithParamInterface<SignatureCase> {};

// The four bytes that end at the ID byte, and the unique ID where the part
// keeps it: the words of an L0 or L1 one lie at +0, +4 and +0x14.
TEST_P(Signatures, LieWhereTheDocumentsPutThem)
{
    const SignatureCase& c = GetParam();
    start(c.args);
    sync();
    if (c.id_address != 0) {
        EXPECT_EQ(hex(read_block(c.id_address - 3, 4)), hex({0xFF, 0xFF, 0xFF, c.id}));
    } else {
        expect_reply(command(0x11) + address_frame(0x1FFFF7FC), {kAck, kNack});
    }
    const Bytes uid = read_block(c.uid_address, c.uid_split ? 24 : 12);
    const Bytes expected = c.uid_split ? Bytes{1, 2, 3, 4, 5, 6, 7, 8} + filled(12, 0xEE) + Bytes{9, 10, 11, 12}
                                       : Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(hex(uid), hex(expected));
    // Factory data: a write is refused at its address.
    expect_reply(command(0x31) + address_frame(c.uid_address), {kAck, kNack});
}

INSTANTIATE_TEST_SUITE_P(
    Sim, Signatures,
    testing::Values(SignatureCase{"F4", {"--part", "F4"}, 0x1FFF77DE, 0x91, 0x1FFF7A10, false},
                    SignatureCase{"F4V31", {"--part", "F4", "--loader-id", "0x31"}, 0x1FFF77DE, 0x31, 0x1FFF7A10,
                                  false},
                    SignatureCase{"F1NoId", {"--part", "F1"}, 0, 0, 0x1FFFF7E8, false},
                    SignatureCase{"G0", {"--part", "G0"}, 0x1FFF6FFE, 0xB4, 0x1FFF7590, false},
                    SignatureCase{"L1", {"--part", "L1"}, 0x1FF01FFE, 0x40, 0x1FF800D0, true},
                    SignatureCase{"L0", {"--part", "L0"}, 0x1FF01FFE, 0x41, 0x1FF80050, true}),
    CaseName());

TEST(LoaderIds, OneTheTableDoesNotListIsRefused)
{
    const SimRun run = run_sim({"--part", "F4", "--loader-id", "0x55"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no boot loader 0x55 for product ID 0x413"), std::string::npos) << run.err;
}

// The F40x's V3.1 keeps 8 KiB of RAM for itself, V9.1 12 KiB: READ, WRITE
// and GO are refused there, and reach the RAM above it.
TEST_F(SimTest, RamBelowWhatTheBootLoaderLeavesIsRefused)
{
    start({"--part", "F4"});
    sync();
    expect_reply(command(0x11) + address_frame(0x20002FFC), {kAck, kNack});
    write_block(0x20003000, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(0x20003000, 4)), hex({1, 2, 3, 4}));
    expect_reply(command(0x21) + address_frame(0x20002000), {kAck, kNack});
    close_port();
    stop_sim(sim_);
    start({"--part", "F4", "--loader-id", "0x31"});
    sync();
    EXPECT_EQ(hex(read_block(0x20002000, 4)), hex({0, 0, 0, 0}));
}

// Under readout protection V3.1 answers a READ MEMORY with two NACKs; the
// second can come late, here 60 ms, and then stands first in the reply to
// whatever the host sends next. V9.1 answers once.
TEST_F(SimTest, ProtectedReadGetsTwoNacksOnVersionsThatSendThem)
{
    start({"--part", "F4", "--loader-id", "0x31", "--protected", "--second-nack-ms", "60"});
    sync();
    send(command(0x11));
    EXPECT_EQ(hex(receive(port_, 1, 1000)), hex({kNack}));
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(hex(receive(port_, 1, 1000)), hex({kNack}));
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(40));
    expect_reply(command(0x02), {kAck, 0x01, 0x04, 0x13, kAck}, true);

    close_port();
    stop_sim(sim_);
    start({"--part", "F4", "--protected"});
    sync();
    expect_reply(command(0x11), {kNack}, true);
}

// V3.0 drops a READ MEMORY of an address it refuses without a NACK: a
// one-byte read's 00 FF then runs GET, a four-byte read's 03 FC is no
// command and gets its NACK.
TEST_F(SimTest, VersionThatIgnoresABadAddressRunsTheLengthAsACommand)
{
    start({"--part", "F4", "--loader-id", "0x30"});
    sync();
    expect_reply(command(0x11) + address_frame(0x60000000), {kAck}, true);
    send(length_frame(1));
    const Bytes get = receive(port_, 15, 1000);
    ASSERT_EQ(get.size(), 15u) << hex(get);
    EXPECT_EQ(get[0], kAck);
    EXPECT_EQ(get[2], 0x31);   // GET's protocol version, taken for data
    expect_reply(command(0x11) + address_frame(0x60000000), {kAck}, true);
    expect_reply(length_frame(4), {kNack}, true);
}

// G07x V11.3 acknowledges a page erase before it is done and erases only
// the first page of a list; until it is done it refuses the flash.
TEST_F(SimTest, EraseThatIsNotWaitedForCutsTheListAndIsBusyMeanwhile)
{
    // A 2-s page erase: the early ACK and the refusals while it runs hold
    // however slow the machine is.
    start({"--part", "G0", "--loader-id", "0xB3", "--page-erase-ms", "2000"});
    sync();
    write_block(kFlash, {1, 2, 3, 4});
    write_block(kFlash + 0x800, {1, 2, 3, 4});
    const auto started = std::chrono::steady_clock::now();
    expect_reply(command(0x44) + Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, {kAck, kAck});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    expect_reply(command(0x31) + address_frame(kFlash) + data_frame({5, 6, 7, 8}), {kAck, kAck, kNack});
    std::this_thread::sleep_until(started + std::chrono::milliseconds(3000));
    write_block(kFlash, {5, 6, 7, 8});
    EXPECT_EQ(hex(read_block(kFlash + 0x800, 4)), hex({1, 2, 3, 4}));
    EXPECT_TRUE(wait_for_event("erase-cut", 1));
}

// WB55 V13.5 resets without reloading its option bytes after READOUT
// UNPROTECT: the flash is erased, the protection holds until a power
// cycle, here a restart of the simulator on its state file.
TEST_F(SimTest, UnprotectOnTheWb55TakesEffectAfterAPowerCycle)
{
    const std::vector<std::string> args = {"--part", "WB", "--protected", "--state", path("wb.state")};
    start(args);
    sync();
    expect_reply(command(0x92), {kAck, kAck}, true);
    sync();
    expect_reply(command(0x11), {kNack}, true);
    close_port();
    stop_sim(sim_);
    start({"--part", "WB", "--state", path("wb.state")});
    sync();
    EXPECT_EQ(hex(read_block(kFlash, 4)), hex(filled(4, 0xFF)));
}

}   // namespace
