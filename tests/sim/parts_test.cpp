// Device profiles (--part): what each tells the host, where its memory ends,
// how its sectors erase, and that a busy device loses what the host sends.

#include <algorithm>
#include <chrono>

#include "tests/sim/sim_harness.h"

namespace {

constexpr std::uint32_t kFlash = 0x08000000;

struct PartCase {
    const char* name;
    std::uint16_t product_id;
    std::uint8_t version;   // the USART protocol version
    std::uint8_t erase;     // the erase command it lists
    std::uint32_t flash_end;
    std::uint32_t size_register;   // where READ MEMORY finds the flash size in KiB
    std::uint8_t erased;
    std::uint32_t option_base;
};

class Parts : public SimTest, public testing::WithParamInterface<PartCase> {};

TEST_P(Parts, TellTheirIdentityAndRefuseWhatLiesPastTheirFlash)
{
    const PartCase& c = GetParam();
    start({"--part", c.name});
    sync();
    expect_reply(command(0x02), {kAck, 0x01, static_cast<std::uint8_t>(c.product_id >> 8),
                                 static_cast<std::uint8_t>(c.product_id & 0xFF), kAck});
    expect_reply(command(0x01), {kAck, c.version, 0x00, 0x00, kAck});
    send(command(0x00));
    const Bytes get = receive(port_, 15, 1000);
    ASSERT_EQ(get.size(), 15u) << hex(get);
    EXPECT_EQ(hex(Bytes(get.begin(), get.begin() + 3)), hex({kAck, 11, c.version}));
    EXPECT_EQ(get[9], c.erase);

    const std::uint32_t kib = (c.flash_end - kFlash) / 1024;
    EXPECT_EQ(hex(read_block(c.size_register, 2)),
              hex({static_cast<std::uint8_t>(kib & 0xFF), static_cast<std::uint8_t>(kib >> 8)}));
    // The register is factory-set: a write is refused at its address.
    expect_reply(command(0x31), {kAck});
    expect_reply(address_frame(c.size_register), {kNack});

    EXPECT_EQ(hex(read_block(kFlash, 256)), hex(filled(256, c.erased)));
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

// Product IDs and flash-size registers: AN2606 and the reference manuals;
// the protocol versions: AN3155 and AN2606.
INSTANTIATE_TEST_SUITE_P(
    Sim, Parts,
    testing::Values(PartCase{"F0", 0x440, 0x31, 0x44, kFlash + 0x10000, 0x1FFFF7CC, 0xFF, 0x1FFFF800},
                    PartCase{"F1", 0x410, 0x22, 0x43, kFlash + 0x20000, 0x1FFFF7E0, 0xFF, 0x1FFFF800},
                    PartCase{"F1XL", 0x430, 0x30, 0x44, kFlash + 0x100000, 0x1FFFF7E0, 0xFF, 0x1FFFF800},
                    PartCase{"F3", 0x422, 0x31, 0x44, kFlash + 0x40000, 0x1FFFF7CC, 0xFF, 0x1FFFF800},
                    PartCase{"F4", 0x413, 0x31, 0x44, kFlash + 0x100000, 0x1FFF7A22, 0xFF, 0x1FFFC000},
                    PartCase{"F7", 0x451, 0x31, 0x44, kFlash + 0x200000, 0x1FF0F442, 0xFF, 0x1FFF0000},
                    PartCase{"G0", 0x460, 0x31, 0x44, kFlash + 0x20000, 0x1FFF75E0, 0xFF, 0x1FFF7800},
                    PartCase{"G4", 0x469, 0x31, 0x44, kFlash + 0x80000, 0x1FFF75E0, 0xFF, 0x1FFF7800},
                    PartCase{"L0", 0x447, 0x31, 0x44, kFlash + 0x30000, 0x1FF8007C, 0x00, 0x1FF80000},
                    PartCase{"L1", 0x437, 0x31, 0x44, kFlash + 0x80000, 0x1FF800CC, 0x00, 0x1FF80000},
                    PartCase{"L4", 0x415, 0x31, 0x44, kFlash + 0x100000, 0x1FFF75E0, 0xFF, 0x1FFF7800},
                    PartCase{"H7", 0x450, 0x31, 0x44, kFlash + 0x200000, 0x1FF1E880, 0xFF, 0x5200201C},
                    PartCase{"WB", 0x495, 0x32, 0x44, kFlash + 0x100000, 0x1FFF75E0, 0xFF, 0x1FFF8000},
                    PartCase{"F429", 0x419, 0x31, 0x44, kFlash + 0x200000, 0x1FFF7A22, 0xFF, 0x1FFFC000},
                    PartCase{"F427", 0x419, 0x31, 0x44, kFlash + 0x100000, 0x1FFF7A22, 0xFF, 0x1FFFC000},
                    PartCase{"F427DB", 0x419, 0x31, 0x44, kFlash + 0x100000, 0x1FFF7A22, 0xFF, 0x1FFFC000},
                    PartCase{"C0", 0x443, 0x31, 0x44, kFlash + 0x4000, 0x1FFF75A0, 0xFF, 0x1FFF7800}),
    CaseName());

TEST_F(SimTest, ProductIdCanBeOneNoPartHas)
{
    start({"--part", "F4", "--product-id", "0x4FF"});
    sync();
    expect_reply(command(0x02), {kAck, 0x01, 0x04, 0xFF, kAck}, true);
}

// The F42x/43x's DB1M, bit 14 of the option word at 0x1FFFC008, as each
// profile leaves the factory.
class F42xBankModes : public SimTest, public testing::WithParamInterface<std::pair<const char*, Bytes>> {};

TEST_P(F42xBankModes, ShowInTheOptionBytes)
{
    start({"--part", GetParam().first});
    sync();
    EXPECT_EQ(hex(read_block(0x1FFFC008, 2)), hex(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(Sim, F42xBankModes,
                         testing::Values(std::pair{"F427", Bytes{0xFF, 0x3F}}, std::pair{"F427DB", Bytes{0xFF, 0x7F}},
                                         std::pair{"F429", Bytes{0xFF, 0x3F}}));

TEST(PartList, NamesEveryFamily)
{
    const SimRun run = run_sim({"--part", "list"});
    EXPECT_EQ(run.status, 0);
    for (const char* name :
         {"F0 ", "F1 ", "F1XL ", "F3 ", "F4 ", "F7 ", "G0 ", "G4 ", "L0 ", "L1 ", "L4 ", "H7 ", "WB ", "F429 ",
          "F427 ", "F427DB ", "H743G ", "C0 "}) {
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
// sectors 0 and 4 clears 0x08000000-0x08003FFF and 0x08010000-0x0801FFFF
// and nothing around them, in the time of a 16 KiB and a 64 KiB sector.
TEST_F(SimTest, SectorsEraseAsLaidOutEachInItsOwnTime)
{
    start({"--part", "F4", "--erase-ms", "0"});
    sync();
    for (const std::uint32_t address :
         {0x08000000u, 0x08004000u, 0x0800FF00u, 0x08010000u, 0x0801FF00u, 0x08020000u}) {
        write_block(address, filled(256, 0x11));
    }
    expect_reply(command(0x44), {kAck});
    // Two sectors: N - 1 = 1, sectors 0 and 4, and the XOR of all bytes.
    const auto started = std::chrono::steady_clock::now();
    expect_reply({0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x05}, {kAck});
    // 400 ms and 1.2 s typical, where every sector at the 128 KiB figure
    // would take 4 s.
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(1550));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    EXPECT_EQ(hex(read_block(0x08000000, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x08004000, 4)), hex(filled(4, 0x11)));
    EXPECT_EQ(hex(read_block(0x0800FF00, 4)), hex(filled(4, 0x11)));
    EXPECT_EQ(hex(read_block(0x08010000, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x0801FFFC, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x08020000, 4)), hex(filled(4, 0x11)));
}

// EXTENDED ERASE with the listed page or sector numbers.
Bytes extended_erase(const std::vector<std::uint16_t>& units)
{
    const auto n = static_cast<std::uint16_t>(units.size() - 1);
    Bytes frame = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)};
    for (const std::uint16_t unit : units) {
        frame.push_back(static_cast<std::uint8_t>(unit >> 8));
        frame.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t value : frame) {
        sum ^= value;
    }
    frame.push_back(sum);
    return frame;
}

// A special EXTENDED ERASE code and its checksum.
Bytes special_erase(std::uint16_t code)
{
    const auto high = static_cast<std::uint8_t>(code >> 8);
    const auto low = static_cast<std::uint8_t>(code & 0xFF);
    return {high, low, static_cast<std::uint8_t>(high ^ low)};
}

struct UnitEraseCase {
    const char* name;
    const char* part;
    Bytes erase;                          // the parameters after the erase command
    std::vector<std::string> erased;      // the "erased" events; empty: refused
    std::vector<std::uint32_t> cleared;   // addresses erased, each first marked
    std::vector<std::uint32_t> kept;      // addresses marked that keep their mark
    std::uint8_t code = 0x44;             // the erase command
    std::uint8_t erased_value = 0xFF;
};

class UnitErases : public SimTest, public testing::WithParamInterface<UnitEraseCase> {};

// Every marked address is written first; the erase then clears exactly the
// units it names, to the part's erased value, or is refused with nothing
// cleared.
TEST_P(UnitErases, ClearTheNumberedUnitsOnly)
{
    const UnitEraseCase& c = GetParam();
    start({"--part", c.part, "--erase-ms", "0"});
    sync();
    const Bytes mark = {0x12, 0x34, 0x56, 0x78};
    for (const std::vector<std::uint32_t>* list : {&c.cleared, &c.kept}) {
        for (const std::uint32_t address : *list) {
            write_block(address, mark);
        }
    }
    send(command(c.code));
    ASSERT_EQ(hex(receive(port_, 1, 1000)), hex({kAck}));
    const bool refused = c.erased.empty();
    send(c.erase);
    EXPECT_EQ(hex(receive(port_, 1, 6000)), hex({refused ? kNack : kAck}));
    for (const std::uint32_t address : c.cleared) {
        EXPECT_EQ(hex(read_block(address, 4)), hex(refused ? mark : filled(4, c.erased_value)))
            << std::hex << address;
    }
    for (const std::uint32_t address : c.kept) {
        EXPECT_EQ(hex(read_block(address, 4)), hex(mark)) << std::hex << address;
    }
    std::vector<std::string> events;
    for (const std::string& event : read_events(path("events.log"))) {
        if (event.rfind("erased ", 0) == 0) {
            events.push_back(event);
        }
    }
    EXPECT_EQ(events, c.erased);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, UnitErases,
    testing::Values(
        // The first and the last sector, past their neighbours.
        UnitEraseCase{"F4FirstAndLastSector",
                      "F4",
                      extended_erase({0, 11}),
                      {"erased 0 0x08000000 16384", "erased 11 0x080E0000 131072"},
                      {0x08000000, 0x08003FFC, 0x080E0000, 0x080FFFFC},
                      {0x08004000, 0x080DFFFC}},
        UnitEraseCase{"F4PastTheLastSector", "F4", extended_erase({4, 12}), {}, {0x08010000}, {}},
        UnitEraseCase{"F7SectorOfTheSecondMiB",
                      "F7",
                      extended_erase({11}),
                      {"erased 11 0x081C0000 262144"},
                      {0x081C0000, 0x081FFFFC},
                      {0x081BFFFC}},
        // ERASE, one byte a page number.
        UnitEraseCase{"F1LastPage",
                      "F1",
                      {0x00, 127, 127},
                      {"erased 127 0x0801FC00 1024"},
                      {0x0801FC00},
                      {0x0801FBFC},
                      0x43},
        UnitEraseCase{"F1PastTheLastPage", "F1", {0x00, 128, 128}, {}, {}, {0x0801FC00}, 0x43},
        // One numbering through both banks.
        UnitEraseCase{"F1XLBankBoundary",
                      "F1XL",
                      extended_erase({255, 256}),
                      {"erased 255 0x0807F800 2048", "erased 256 0x08080000 2048"},
                      {0x0807F800, 0x08080000, 0x080807FC},
                      {0x0807F7FC, 0x08080800}},
        UnitEraseCase{"F1XLPastTheLastPage", "F1XL", extended_erase({511, 512}), {}, {0x080FF800}, {}},
        // 128-byte pages, erased to 0x00; bank 2 from page 768.
        UnitEraseCase{
            "L0PagesAcrossTheBanks",
            "L0",
            extended_erase({767, 768, 1535}),
            {"erased 767 0x08017F80 128", "erased 768 0x08018000 128", "erased 1535 0x0802FF80 128"},
            {0x08017F80, 0x08018000, 0x0802FFFC},
            {0x08017F7C, 0x08018080},
            0x44,
            0x00},
        // Bank 2 numbers that no document gives: refused, bank 1's with them too.
        UnitEraseCase{"G4LastPageOfBank1",
                      "G4",
                      extended_erase({127}),
                      {"erased 127 0x0803F800 2048"},
                      {0x0803F800},
                      {0x08040000}},
        UnitEraseCase{"G4Bank2", "G4", extended_erase({0, 128}), {}, {0x08000000, 0x08040000}, {}},
        UnitEraseCase{"L4Bank2", "L4", extended_erase({256}), {}, {0x08080000}, {}},
        UnitEraseCase{"H7Bank2", "H7", extended_erase({8}), {}, {0x08100000}, {}},
        // F42x/43x: 2 MiB in two banks; 1 MiB in one bank of sectors 0-11
        // while DB1M is clear.
        UnitEraseCase{"F429Bank2", "F429", extended_erase({12}), {}, {0x08100000}, {}},
        UnitEraseCase{"F427LastSectorWithDb1mClear",
                      "F427",
                      extended_erase({11}),
                      {"erased 11 0x080E0000 131072"},
                      {0x080E0000, 0x080FFFFC},
                      {0x080DFFFC}},
        UnitEraseCase{"F427Bank2WithDb1mSet", "F427DB", extended_erase({8}), {}, {0x08080000}, {}},
        UnitEraseCase{"H7LastSectorOfBank1",
                      "H7",
                      extended_erase({7}),
                      {"erased 7 0x080E0000 131072"},
                      {0x080E0000, 0x080FFFFC},
                      {0x08100000}}),
    CaseName());

// With 1 MiB the H743's bank 2 stays at 0x08100000: the 512 KiB between the
// banks hold nothing, and the size register gives 1024 KiB.
TEST_F(SimTest, H743WithOneMiBKeepsBank2ApartFromBank1)
{
    start({"--part", "H743G"});
    sync();
    EXPECT_EQ(hex(read_block(0x1FF1E880, 2)), hex({0x00, 0x04}));
    write_block(0x0807FF00, filled(256, 0x5A));
    write_block(0x08100000, filled(256, 0xA5));
    write_block(0x0817FF00, filled(256, 0x3C));
    EXPECT_EQ(hex(read_block(0x0807FF00, 256)), hex(filled(256, 0x5A)));
    EXPECT_EQ(hex(read_block(0x08100000, 256)), hex(filled(256, 0xA5)));
    EXPECT_EQ(hex(read_block(0x0817FF00, 256)), hex(filled(256, 0x3C)));
    for (const std::uint32_t address : {0x08080000u, 0x080FFF00u, 0x08180000u}) {
        expect_reply(command(0x31), {kAck});
        expect_reply(address_frame(address), {kNack});
    }
    // Sector 7 is bank 1's last; sector 8, bank 2's first, is not erased by number.
    expect_reply(command(0x44), {kAck});
    expect_reply(extended_erase({8}), {kNack});
    expect_reply(command(0x44), {kAck});
    send(special_erase(0xFFFD));
    EXPECT_EQ(hex(receive(port_, 1, 10000)), hex({kAck}));
    EXPECT_EQ(hex(read_block(0x08100000, 4)), hex(filled(4, 0xFF)));
    EXPECT_EQ(hex(read_block(0x0807FF00, 4)), hex(filled(4, 0x5A)));
}

struct BankEraseCase {
    const char* name;
    const char* part;
    std::uint16_t code;
    std::vector<std::uint32_t> cleared;
    std::vector<std::uint32_t> kept;
    const char* event;   // nullptr: refused
};

class BankErases : public SimTest, public testing::WithParamInterface<BankEraseCase> {};

TEST_P(BankErases, ClearOneBank)
{
    const BankEraseCase& c = GetParam();
    start({"--part", c.part});
    sync();
    const Bytes mark = {0x12, 0x34, 0x56, 0x78};
    for (const std::vector<std::uint32_t>* list : {&c.cleared, &c.kept}) {
        for (const std::uint32_t address : *list) {
            write_block(address, mark);
        }
    }
    expect_reply(command(0x44), {kAck});
    send(special_erase(c.code));
    EXPECT_EQ(hex(receive(port_, 1, 6000)), hex({c.event == nullptr ? kNack : kAck}));
    for (const std::uint32_t address : c.cleared) {
        EXPECT_EQ(hex(read_block(address, 4)), hex(filled(4, 0xFF))) << std::hex << address;
    }
    for (const std::uint32_t address : c.kept) {
        EXPECT_EQ(hex(read_block(address, 4)), hex(mark)) << std::hex << address;
    }
    if (c.event != nullptr) {
        const std::vector<std::string> events = read_events(path("events.log"));
        EXPECT_NE(std::find(events.begin(), events.end(), c.event), events.end());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BankErases,
    testing::Values(
        BankEraseCase{"L4Bank1", "L4", 0xFFFE, {0x08000000, 0x0807FFFC}, {0x08080000}, "erase bank 1"},
        BankEraseCase{"L4Bank2", "L4", 0xFFFD, {0x08080000, 0x080FFFFC}, {0x0807FFFC}, "erase bank 2"},
        BankEraseCase{"F1XLBank2", "F1XL", 0xFFFD, {0x08080000}, {0x0807FFFC}, "erase bank 2"},
        BankEraseCase{"F4HasOneBank", "F4", 0xFFFE, {}, {0x08000000}, nullptr},
        BankEraseCase{"L4Reserved", "L4", 0xFFFC, {}, {0x08000000, 0x08080000}, nullptr}),
    CaseName());

// With --max-timings a 16 KiB F4 sector takes its 800 ms, not the typical 400.
TEST_F(SimTest, MaxTimingsMakeASectorTakeItsMaximum)
{
    start({"--part", "F4", "--max-timings"});
    sync();
    expect_reply(command(0x44), {kAck});
    const auto started = std::chrono::steady_clock::now();
    send(extended_erase({0}));
    EXPECT_EQ(hex(receive(port_, 1, 3000)), hex({kAck}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(780));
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

// READOUT UNPROTECT on the slowest part at its maximum: the second ACK comes
// at once, then the mass erase and the option bytes' reprogramming, during
// which the device hears nothing, a 0x7F included; then it has reset.
TEST_F(SimTest, MaxTimingsMakeUnprotectTakeTheMassErase)
{
    start({"--part", "L0", "--max-timings", "--protected"});
    sync();
    expect_reply(command(0x92), {kAck});
    EXPECT_EQ(hex(receive(port_, 1, 1000)), hex({kAck}));
    const auto acknowledged = std::chrono::steady_clock::now();
    expect_silence({0x7F});
    Bytes answer;
    while (answer.empty() && std::chrono::steady_clock::now() - acknowledged < std::chrono::seconds(8)) {
        send({0x7F});
        answer = receive(port_, 1, 250);
    }
    EXPECT_EQ(hex(answer), hex({kAck}));
    EXPECT_GE(std::chrono::steady_clock::now() - acknowledged, std::chrono::milliseconds(5038 + 27));
}

}   // namespace
