// The option areas as each family's manual lays them out at the factory,
// complements included; a write there is what a later read shows, and the
// G07x V11.2 stores it without resetting.

#include "tests/sim/sim_harness.h"

namespace {

struct AreaCase {
    const char* name;
    std::vector<std::string> options;
    std::uint32_t base;
    Bytes first;   // the area's first bytes
};

class OptionAreas : public SimTest, public testing::WithParamInterface<AreaCase> {};

TEST_P(OptionAreas, StartAsTheManualGivesThem)
{
    const AreaCase& c = GetParam();
    start(c.options);
    sync();
    EXPECT_EQ(hex(read_block(c.base, c.first.size())), hex(c.first));
}

INSTANTIATE_TEST_SUITE_P(
    Sim, OptionAreas,
    testing::Values(
        // RM0091 Table 12: 0x00FF55AA, 0x00FF00FF.
        AreaCase{"F0", {"--part", "F0"}, 0x1FFFF800, {0xAA, 0x55, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
        // The F1's level-0 key 0xA5, and the device without --part alike.
        AreaCase{"F1", {"--part", "F1"}, 0x1FFFF800, {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
        AreaCase{"default", {}, 0x1FFFF800, {0xA5, 0x5A, 0xFF, 0x00}},
        // RM0090: RDP in bits 15:8, BFB2 clear on the F42x.
        AreaCase{"F4", {"--part", "F4"}, 0x1FFFC000, {0xFF, 0xAA, 0xFF, 0xFF}},
        AreaCase{"F429", {"--part", "F429"}, 0x1FFFC000, {0xEF, 0xAA, 0xFF, 0xFF}},
        // RM0454 0xDFFFE1AA and its inverse; RM0490 0x3FEFFEAA and its inverse.
        AreaCase{"G0", {"--part", "G0"}, 0x1FFF7800, {0xAA, 0xE1, 0xFF, 0xDF, 0x55, 0x1E, 0x00, 0x20}},
        AreaCase{"C0", {"--part", "C0"}, 0x1FFF7800, {0xAA, 0xFE, 0xEF, 0x3F, 0x55, 0x01, 0x10, 0xC0}},
        // RM0440 (category 3) 0xFFEFF8AA and its inverse.
        AreaCase{"G4", {"--part", "G4"}, 0x1FFF7800, {0xAA, 0xF8, 0xEF, 0xFF, 0x55, 0x07, 0x10, 0x00}}),
    CaseName());

// V11.2 stores new option bytes without a reset: the next command is
// answered at once, and a read shows them.
TEST_F(SimTest, OptionLaunchMissingStoresWithoutAReset)
{
    start({"--part", "G0", "--loader-id", "0xB2"});
    sync();
    Bytes area = read_block(0x1FFF7800, 128);
    area[3] = 0xDE;
    area[7] = 0x21;
    write_block(0x1FFF7800, area);
    EXPECT_EQ(hex(read_block(0x1FFF7800, 8)), hex(Bytes(area.begin(), area.begin() + 8)));
}

}   // namespace
