// Write protection as the device plays it: WRITE PROTECT and WRITE
// UNPROTECT, erases and writes that a protected unit ignores, the option
// bytes that show it, and the state file that keeps it.

#include "tests/sim/sim_harness.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kF1Options = 0x1FFFF800;
constexpr std::uint32_t kF4Options = 0x1FFFC000;

// WRITE PROTECT's frame after its ACK: N - 1, the codes and their XOR.
Bytes protect_frame(const Bytes& codes)
{
    return data_frame(codes);
}

TEST_F(SimTest, WriteProtectSetsTheGroupsAndResets)
{
    // F1 medium density: a bit for each four 1 KiB pages, WRP0 at 0x1FFFF808.
    start({"--part", "F1"});
    sync();
    expect_reply(command(0x63), {kAck});
    expect_reply(protect_frame({0, 9}), {kAck}, true);
    // The device has reset itself.
    expect_silence(command(0x00));
    sync();
    const Bytes options = read_block(kF1Options + 8, 8);
    EXPECT_EQ(hex(options), hex({0xFE, 0x01, 0xFD, 0x02, 0xFF, 0x00, 0xFF, 0x00}));
    // Page 3 (group 0) keeps its contents; page 4 (group 1) takes the block.
    write_block(kFlash + 3 * 1024, {1, 2, 3, 4});
    write_block(kFlash + 4 * 1024, {5, 6, 7, 8});
    EXPECT_EQ(hex(read_block(kFlash + 3 * 1024, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlash + 4 * 1024, 4)), hex({5, 6, 7, 8}));

    // A second WRITE PROTECT replaces the first; WRITE UNPROTECT clears all.
    expect_reply(command(0x63), {kAck});
    expect_reply(protect_frame({1}), {kAck}, true);
    sync();
    EXPECT_EQ(hex(read_block(kF1Options + 8, 2)), hex({0xFD, 0x02}));
    expect_reply(command(0x73), {kAck, kAck}, true);
    sync();
    EXPECT_EQ(hex(read_block(kF1Options + 8, 8)), hex({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}));
    EXPECT_TRUE(wait_for_event("write-unprotect", 1));
}

TEST_F(SimTest, ProtectedUnitsIgnoreErasesAndWrites)
{
    // F4: a bit a sector; a mass erase does nothing while any sector is protected.
    start({"--part", "F4", "--erase-ms", "0", "--write-protected", "1", "--fill", "5A"});
    sync();
    EXPECT_EQ(hex(read_block(kF4Options + 8, 2)), hex({0xFD, 0xFF}));
    expect_reply(command(0x44) + Bytes{0xFF, 0xFF, 0x00}, {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash, 4)), hex(filled(4, 0x5A)));
    // Sector erase: sector 0 is erased, sector 1 is not, both acknowledged.
    expect_reply(command(0x44) + Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlash + 0x4000, 4)), hex(filled(4, 0x5A)));
    expect_reply(command(0x31) + address_frame(kFlash + 0x4000) + data_frame({1, 1, 1, 1}), {kAck, kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash + 0x4000, 4)), hex(filled(4, 0x5A)));
}

TEST_F(SimTest, ProtectedUnitsRefuseWithTheFault)
{
    start({"--part", "F1", "--write-protected", "0", "--fault", "nack-write-protected"});
    sync();
    expect_reply(command(0x43) + Bytes{0xFF, 0x00}, {kAck, kNack});
    expect_reply(command(0x31) + address_frame(kFlash) + data_frame({1, 2, 3, 4}), {kAck, kAck, kNack});
    // Outside the protected group, all is as usual.
    write_block(kFlash + 4 * 1024, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(kFlash + 4 * 1024, 4)), hex({1, 2, 3, 4}));
}

TEST_F(SimTest, WriteProtectionCommandsUnderReadoutProtectionAndFaults)
{
    start({"--part", "F1", "--protected"});
    sync();
    expect_reply(command(0x63), {kNack});
    expect_reply(command(0x73), {kNack});
    close_port();
    stop_sim(sim_);

    start({"--part", "F1", "--fault", "nack-at=write-unprotect-done"});
    sync();
    expect_reply(command(0x73), {kAck, kNack});
    // A bad checksum refuses the codes and keeps the protection in force.
    expect_reply(command(0x63), {kAck});
    expect_reply({0x00, 0x02, 0x00}, {kNack});
    // WRP0 as at the factory: no page protected, its complement beside it.
    EXPECT_EQ(hex(read_block(kF1Options + 8, 2)), hex({0xFF, 0x00}));
}

TEST_F(SimTest, StateFileKeepsTheProtectedUnits)
{
    const std::string state = path("device.state");
    start({"--part", "F1XL", "--state", state});
    sync();
    // Bit 31 of the XL: pages 62 to 511.
    expect_reply(command(0x63), {kAck});
    expect_reply(protect_frame({31}), {kAck}, true);
    close_port();
    ASSERT_EQ(stop_sim(sim_), 0);
    EXPECT_NE(file_text(state).find("write-protected 62-511\n"), std::string::npos);

    start({"--part", "F1XL", "--state", state});
    sync();
    write_block(kFlash + 511 * 2048, {1, 2, 3, 4});
    write_block(kFlash + 61 * 2048, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(kFlash + 511 * 2048, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlash + 61 * 2048, 4)), hex({1, 2, 3, 4}));
    EXPECT_EQ(hex(read_block(kF1Options + 14, 2)), hex({0x7F, 0x80}));
}

}   // namespace
