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


// A 32-bit option word and its complement, least significant byte first.
Bytes word_pair(std::uint32_t word)
{
    Bytes bytes;
    for (const std::uint32_t w : {word, ~word})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return bytes;
}

// One page or sector by EXTENDED ERASE: N - 1 = 0, the number, the XOR.
Bytes erase_one(std::uint16_t number)
{
    const auto high = static_cast<std::uint8_t>(number >> 8);
    const auto low = static_cast<std::uint8_t>(number);
    return command(0x44) + Bytes{0x00, 0x00, high, low, static_cast<std::uint8_t>(high ^ low)};
}

const Bytes kMassErase = command(0x44) + Bytes{0xFF, 0xFF, 0x00};

TEST_F(SimTest, AreaFamiliesShowTheProtectionAsStartEndWords)
{
    // G0 (RM0454 §3.4.1): WRP1A at 0x1FFF7818, WRP1B at 0x1FFF7820; bit 7,
    // reserved, keeps its production value 1.
    start({"--part", "G0", "--write-protected", "2-5,9", "--fill", "5A"});
    sync();
    EXPECT_EQ(hex(read_block(0x1FFF7818, 16)), hex(word_pair(0x00050082) + word_pair(0x00090089)));
    // Page 3 keeps its contents, page 6 is erased; both acknowledged.
    expect_reply(erase_one(3), {kAck, kAck});
    expect_reply(erase_one(6), {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash + 3 * 2048, 4)), hex(filled(4, 0x5A)));
    EXPECT_EQ(hex(read_block(kFlash + 6 * 2048, 4)), hex(filled(4, 0xFF)));
    // RM0454 §3.3.7: a protected page aborts the mass erase, which is acknowledged.
    expect_reply(kMassErase, {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash + 7 * 2048, 4)), hex(filled(4, 0x5A)));
    // An option write that empties WRP1A and leaves WRP1B's complement
    // wrong protects nothing after the reset.
    expect_reply(command(0x31) + address_frame(0x1FFF7818) +
                     data_frame(word_pair(0x0000007F) + Bytes{0x09, 0x00, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
                 {kAck, kAck, kAck}, true);
    sync();
    expect_reply(kMassErase, {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash + 3 * 2048, 4)), hex(filled(4, 0xFF)));
}

TEST_F(SimTest, AreaFamiliesKeepTwoAreasABank)
{
    // Three runs: the third joins WRP1B, with the pages between.
    start({"--part", "C0", "--write-protected", "0,2,4"});
    sync();
    EXPECT_EQ(hex(read_block(0x1FFF7818, 16)), hex(word_pair(0x00000000) + word_pair(0x00040002)));
    write_block(kFlash + 3 * 2048, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(kFlash + 3 * 2048, 4)), hex(filled(4, 0xFF)));
    close_port();
    stop_sim(sim_);

    // The G47x's bank 2 keeps its areas in its own option bytes at
    // 0x1FFFF800, its pages counted from its first; its mass erase passes
    // the protected pages over (RM0440 does not say it aborts).
    start({"--part", "G4", "--write-protected", "129", "--fill", "5A"});
    sync();
    EXPECT_EQ(hex(read_block(0x1FFF7818, 8)), hex(word_pair(0xFF00FFFF)));
    EXPECT_EQ(hex(read_block(0x1FFFF818, 8)), hex(word_pair(0xFF01FF81)));
    expect_reply(kMassErase, {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlash + 129 * 2048, 4)), hex(filled(4, 0x5A)));
}

TEST_F(SimTest, F42xBank2KeepsItsBitsInItsOwnOptionBytes)
{
    // RM0090 Table 17: bank 2's nWRP at 0x1FFEC008, sectors 12-23.
    start({"--part", "F429", "--erase-ms", "0", "--write-protected", "12", "--fill", "5A"});
    sync();
    EXPECT_EQ(hex(read_block(kF4Options + 8, 2)), hex({0xFF, 0x3F}));
    EXPECT_EQ(hex(read_block(0x1FFEC008, 2)), hex({0xFE, 0xFF}));
    write_block(0x08100000, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(0x08100000, 4)), hex(filled(4, 0x5A)));
    // RM0090 §3.7.4: no mass erase while a sector is protected.
    expect_reply(kMassErase, {kAck, kAck});
    EXPECT_EQ(hex(read_block(kFlash, 4)), hex(filled(4, 0x5A)));
    close_port();
    stop_sim(sim_);

    // With DB1M, bank 2 holds sectors 12-19 from 0x08080000.
    start({"--part", "F427DB", "--write-protected", "12"});
    sync();
    EXPECT_EQ(hex(read_block(0x1FFEC008, 2)), hex({0xFE, 0xFF}));
    write_block(0x08080000, {1, 2, 3, 4});
    write_block(0x08070000, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(0x08080000, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x08070000, 4)), hex({1, 2, 3, 4}));
}

TEST_F(SimTest, APartOutsideEveryTableStillPlaysProtection)
{
    // No profile: a code is one unit of --page-size, and nothing shows it.
    start({"--product-id", "0x999", "--flash-size", "0x10000", "--page-size", "0x400", "--write-protected", "1"});
    sync();
    write_block(kFlash + 0x400, {1, 2, 3, 4});
    write_block(kFlash, {1, 2, 3, 4});
    EXPECT_EQ(hex(read_block(kFlash + 0x400, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(kFlash, 4)), hex({1, 2, 3, 4}));
    EXPECT_TRUE(wait_for_event("write-ignored", 1));
}

}   // namespace
