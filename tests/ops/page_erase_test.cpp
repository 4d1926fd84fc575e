// -e's erase: which units it erases for the loaded blocks, how it batches
// them into ERASE and EXTENDED ERASE requests, how long it waits, and that
// a refusal never turns into the alternative erase.

#include <cstring>
#include <string>
#include <vector>

#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/page_erase.h"
#include "tests/support/link_fixture.h"

namespace {

constexpr std::uint32_t kKiB = 1024;

// Layouts of the kinds the parts table holds, for the arithmetic alone.
const Part kSectorPart = {.product_id = 0x413,
                          .name = "sector part",
                          .layout_known = true,
                          .flash_size = 1024 * kKiB,
                          .flash_size_register = 0,
                          .units = {{4, 16 * kKiB}, {1, 64 * kKiB}, {7, 128 * kKiB}},
                          .unit_erase_max_ms = {800, 2400, 4000},
                          .bank_size = 0,
                          .bank2 = Bank2Numbering::single_bank,
                          .erased_value = 0xFF,
                          .option_address = 0x1FFFC000,
                          .option_size = 16};
const Part kPagePart = {.product_id = 0x410,
                        .name = "page part",
                        .layout_known = true,
                        .flash_size = 128 * kKiB,
                        .flash_size_register = 0,
                        .units = {{128, 1 * kKiB}},
                        .unit_erase_max_ms = {40},
                        .bank_size = 0,
                        .bank2 = Bank2Numbering::single_bank,
                        .erased_value = 0xFF,
                        .option_address = 0x1FFFF800,
                        .option_size = 16};
const Part kSmallPagePart = {.product_id = 0x447,
                             .name = "small page part",
                             .layout_known = true,
                             .flash_size = 192 * kKiB,
                             .flash_size_register = 0,
                             .units = {{1536, 128}},
                             .unit_erase_max_ms = {4},
                             .bank_size = 0,
                             .bank2 = Bank2Numbering::single_bank,
                             .erased_value = 0x00,
                             .option_address = 0x1FF80000,
                             .option_size = 32};
const Part kTwoBankPart = {.product_id = 0x450,
                           .name = "two-bank part",
                           .layout_known = true,
                           .flash_size = 2048 * kKiB,
                           .flash_size_register = 0,
                           .units = {{8, 128 * kKiB}},
                           .unit_erase_max_ms = {4000},
                           .bank_size = 1024 * kKiB,
                           .bank2 = Bank2Numbering::undocumented,
                           .erased_value = 0xFF,
                           .option_address = 0x5200201C,
                           .option_size = 68};

Chip chip_of(const Part& part)
{
    return {.part = &part, .product_id = part.product_id, .flash_size = part.flash_size};
}

void load(std::uint32_t address, std::uint32_t count)
{
    std::vector<std::uint8_t> bytes(count, 0x5A);
    store_bytes(address, bytes.data(), count);
}

std::string pages_of(const std::vector<std::vector<std::uint16_t>>& requests)
{
    std::string text;
    for (const std::vector<std::uint16_t>& request : requests) {
        std::string list = "[";
        for (std::uint16_t page : request) {
            if (list.size() > 1)
                list.push_back(',');
            list.append(std::to_string(page));
        }
        list.push_back(']');
        text = join({text, list});
    }
    return text;
}

const std::vector<std::uint8_t> kWithErase = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x82, 0x92};
const std::vector<std::uint8_t> kWithExtended = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x82, 0x92};

using PageEraseTest = LinkTest;

struct BatchCase {
    const char* name;
    const Part* part;
    std::vector<std::uint8_t> commands;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> loaded;   // address, count
    std::string step;                                              // the step line
    std::string requests;                                          // the numbers of each request
};

class PageEraseBatchTest : public LinkTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(PageEraseBatchTest, ErasesTheUnitsOfTheLoadedBlocks)
{
    const BatchCase& c = GetParam();
    for (const auto& [address, count] : c.loaded)
        load(address, count);
    device.commands = c.commands;
    device.erased_value = c.part->erased_value;
    start_link();
    const Chip chip = chip_of(*c.part);
    const std::uint8_t code = device.commands[6];
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, code, plan), 0);
    EXPECT_EQ(erase_units(port, chip, code, plan), 0);
    EXPECT_EQ(err(), c.step + "OK.\n");
    EXPECT_EQ(pages_of(device.erased), c.requests);
    EXPECT_EQ(device.count(ScriptStep::erase_command), static_cast<int>(device.erased.size()));
    EXPECT_EQ(device.bad_frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageEraseBatchTest,
                         testing::Values(
                             // One byte in the first sector: that sector, whole.
                             BatchCase{"oneByteErasesItsSector",
                                       &kSectorPart,
                                       kWithExtended,
                                       {{0x08000000, 1}},
                                       "Erasing flash memory 0x08000000-0x08003fff (1 sector)...",
                                       "[0]"},
                             // Across the 16 KiB / 64 KiB / 128 KiB boundaries, one sector a request.
                             BatchCase{"sectorsOneARequest",
                                       &kSectorPart,
                                       kWithExtended,
                                       {{0x0800FF00, 0x200}, {0x080200F0, 0x20}},
                                       "Erasing flash memory 0x0800c000-0x0803ffff (3 sectors)...",
                                       "[3] [4] [5]"},
                             // The step line names each run of units, and never a unit between them.
                             BatchCase{"sectorsApartNamedApart",
                                       &kSectorPart,
                                       kWithExtended,
                                       {{0x08000000, 1}, {0x0800BFFF, 1}},
                                       "Erasing flash memory 0x08000000-0x08003fff, 0x08008000-0x0800bfff "
                                       "(2 sectors)...",
                                       "[0] [2]"},
                             BatchCase{"aboveThreeRunsTheFirstAndTheLast",
                                       &kSectorPart,
                                       kWithExtended,
                                       {{0x08000000, 1}, {0x08008000, 1}, {0x08020000, 1}, {0x08060000, 1},
                                        {0x080E0000, 1}},
                                       "Erasing flash memory 0x08000000-0x08003fff, ..., 0x080e0000-0x080fffff "
                                       "(5 sectors)...",
                                       "[0] [2] [5] [7] [11]"},
                             BatchCase{"threeRunsAllNamed",
                                       &kSectorPart,
                                       kWithExtended,
                                       {{0x08000000, 0x4001}, {0x08010000, 1}, {0x080E0000, 1}},
                                       "Erasing flash memory 0x08000000-0x08007fff, 0x08010000-0x0801ffff, "
                                       "0x080e0000-0x080fffff (4 sectors)...",
                                       "[0] [1] [4] [11]"},
                             BatchCase{"lastSector",
                                       &kSectorPart,
                                       kWithExtended,
                                       {{0x080FFFFF, 1}},
                                       "Erasing flash memory 0x080e0000-0x080fffff (1 sector)...",
                                       "[11]"},
                             // A gap of untouched pages is not erased; pages go eight to a request.
                             BatchCase{"pagesInBatchesOfEight",
                                       &kPagePart,
                                       kWithErase,
                                       {{0x08000000, 10 * kKiB}, {0x0801FC00, 4}},
                                       "Erasing flash memory 0x08000000-0x080027ff, 0x0801fc00-0x0801ffff "
                                       "(11 pages)...",
                                       "[0,1,2,3,4,5,6,7] [8,9,127]"},
                             BatchCase{"extendedPages",
                                       &kPagePart,
                                       kWithExtended,
                                       {{0x08000400, 1}, {0x08001000, 1}},
                                       "Erasing flash memory 0x08000400-0x080007ff, 0x08001000-0x080013ff "
                                       "(2 pages)...",
                                       "[1,4]"},
                             // Pages smaller than a block: only the pages that hold a loaded byte,
                             // never the neighbour that shares the block.
                             BatchCase{"smallPagesHoldingLoadedBytes",
                                       &kSmallPagePart,
                                       kWithExtended,
                                       {{0x08000100, 1}, {0x0802FFFF, 1}},
                                       "Erasing flash memory 0x08000100-0x0800017f, 0x0802ff80-0x0802ffff "
                                       "(2 pages)...",
                                       "[2,1535]"},
                             BatchCase{"smallPagesTheUpperHalfOfTheFirstBlock",
                                       &kSmallPagePart,
                                       kWithExtended,
                                       {{0x08000080, 0x80}},
                                       "Erasing flash memory 0x08000080-0x080000ff (1 page)...",
                                       "[1]"}),
                         CaseName());

struct VersionCase {
    const char* name;
    std::uint8_t id;
    std::string requests;
    int pauses;   // of 40 ms, one after each request
};

class PageEraseVersionTest : public LinkTest, public testing::WithParamInterface<VersionCase> {};

// The G07x's V11.3 acknowledges a page erase before it is done and erases
// only the first page of a list: one page a request, and 40 ms before the
// next (AN2606). V11.4 keeps its batches.
TEST_P(PageEraseVersionTest, UnwaitedEraseGoesOnePageARequest)
{
    const VersionCase& c = GetParam();
    load(0x08000000, 3 * kKiB);
    device.commands = kWithExtended;
    start_link();
    const DeviceSignature* g07x = find_signature(0x460);
    ASSERT_NE(g07x, nullptr);
    boot_loader_facts = {
        .signature = g07x, .id_read = LoaderIdRead::read, .id = c.id, .version = find_version(*g07x, c.id)};
    const Chip chip = chip_of(kPagePart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 0);
    EXPECT_EQ(pages_of(device.erased), c.requests);
    int pauses = 0;
    for (const FakeEvent& event : fake_port.events)
        pauses += event.call == FakeCall::pause && event.value == 40 ? 1 : 0;
    EXPECT_EQ(pauses, c.pauses);
}

INSTANTIATE_TEST_SUITE_P(G07x, PageEraseVersionTest,
                         testing::Values(VersionCase{"V113", 0xB3, "[0] [1] [2]", 3},
                                         VersionCase{"V114", 0xB4, "[0,1,2]", 0}),
                         CaseName());

TEST_F(PageEraseTest, ExtendedEraseFrameIsCountNumbersAndChecksum)
{
    load(0x08004000, 1);
    start_link();
    const Chip chip = chip_of(kSectorPart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 0);
    // Sector 1, waited for in one-second reads: 800 ms and a quarter more, and
    // a second; nothing is read back (the write's samples are).
    EXPECT_EQ(trace(), "discard send(44 BB) recv(1) timeouts(erase) send(00 00 00 01 01) recv(1,erase) "
                       "timeouts(normal)");
}

TEST_F(PageEraseTest, EraseFrameTakesOneBytePageNumbers)
{
    load(0x08000800, 0x801);
    device.commands = kWithErase;
    start_link();
    const Chip chip = chip_of(kPagePart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x43, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x43, plan), 0);
    EXPECT_EQ(frames_equal_to({0x02, 0x02, 0x03, 0x04, 0x07}), 1);
}

TEST_F(PageEraseTest, WaitsTheDatasheetMaximumWithDotsAfterTwoSeconds)
{
    load(0x08020000, 1);   // a 128 KiB sector: at most 4 s, so six one-second reads
    device.erase_ms = 3500;
    start_link();
    const Chip chip = chip_of(kSectorPart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 0);
    EXPECT_EQ(err(), "Erasing flash memory 0x08020000-0x0803ffff (1 sector)...." + std::string(".OK.\n"));
    EXPECT_EQ(trace(), "discard send(44 BB) recv(1) timeouts(erase) send(00 00 00 05 05) " +
                           repeat("recv(1,erase)", 4) + " timeouts(normal)");
}

// An adapter pulled during the wait ends it at once, said as such.
TEST_F(PageEraseTest, APortThatGoesAwayIsNotASlowErase)
{
    load(0x08020000, 1);
    device.erase_ms = 60000;
    start_link();
    fake_port.receives_until_gone = 1;   // after the command's ACK
    const Chip chip = chip_of(kSectorPart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 4);
    EXPECT_EQ(err(), "Erasing flash memory 0x08020000-0x0803ffff (1 sector)...failed.\n"
                     "The port went away: the adapter was unplugged, or the network server closed the "
                     "connection.\n"
                     "0x08020000-0x0803ffff may have been erased; nothing was written.\n");
    EXPECT_LT(fake_port.clock_ms, 1000u);
}

TEST_F(PageEraseTest, GivesUpAfterTheDatasheetMaximum)
{
    load(0x08020000, 1);
    device.erase_ms = 60000;
    start_link();
    const Chip chip = chip_of(kSectorPart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 4);
    EXPECT_EQ(err(), "Erasing flash memory 0x08020000-0x0803ffff (1 sector).......failed.\n"
                     "The boot loader did not finish erasing 0x08020000-0x0803ffff within 6 s.\n"
                     "0x08020000-0x0803ffff may have been erased; nothing was written.\n");
    EXPECT_EQ(frames_equal_to({0x82, 0x7D}), 0);
}

// The alternative erase, through readout protection, would clear the whole flash.
struct RefusalCase {
    const char* name;
    Failure failure;
    std::string err;
    int requests_sent;
};

class PageEraseRefusalTest : public LinkTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PageEraseRefusalTest, NeverFallsBackOnTheAlternativeErase)
{
    load(0x08004000, 0x8000);   // sectors 1 and 2
    device.failures = {GetParam().failure};
    start_link();
    const Chip chip = chip_of(kSectorPart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 4);
    EXPECT_EQ(err(), "Erasing flash memory 0x08004000-0x0800bfff (2 sectors)...failed.\n" + GetParam().err);
    EXPECT_EQ(device.count(ScriptStep::erase_command), GetParam().requests_sent);
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
    EXPECT_EQ(frames_equal_to({0x82, 0x7D}) + frames_equal_to({0x92, 0x6D}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PageEraseRefusalTest,
    testing::Values(RefusalCase{"commandRefused",
                                {ScriptStep::erase_command},
                                "Readout protection is probably set: -u clears it and erases the flash.\n",
                                1},
                    RefusalCase{"commandUnanswered",
                                {.step = ScriptStep::erase_command, .fault = Fault::silence},
                                "The boot loader did not answer the erase command.\n",
                                1},
                    // The first request was taken: protection is not set, and
                    // sector 1 may be blank; so may sector 2, whose request
                    // was in flight, but not where its command was refused.
                    RefusalCase{"secondSectorRefused",
                                {.step = ScriptStep::erase_parameter, .occurrence = 1},
                                "The boot loader refused to erase 0x08008000-0x0800bfff.\n"
                                "0x08004000-0x0800bfff may have been erased; nothing was written.\n",
                                2},
                    RefusalCase{"secondCommandRefused",
                                {.step = ScriptStep::erase_command, .occurrence = 1},
                                "The boot loader refused the erase command.\n"
                                "0x08004000-0x08007fff may have been erased; nothing was written.\n",
                                2},
                    RefusalCase{"secondSectorUnfinished",
                                {.step = ScriptStep::erase_parameter, .occurrence = 1, .fault = Fault::silence},
                                "The boot loader did not finish erasing 0x08008000-0x0800bfff within 2 s.\n"
                                "0x08004000-0x0800bfff may have been erased; nothing was written.\n",
                                2}),
    CaseName());

// Runs apart that may have been erased before a refusal are each named,
// the one of the refused request too.
TEST_F(PageEraseTest, APartWayFailureNamesEveryRunErased)
{
    load(0x08000000, 1);
    load(0x08008000, 1);
    load(0x08010000, 1);
    device.failures = {{.step = ScriptStep::erase_parameter, .occurrence = 2}};
    start_link();
    const Chip chip = chip_of(kSectorPart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 4);
    EXPECT_EQ(err(), "Erasing flash memory 0x08000000-0x08003fff, 0x08008000-0x0800bfff, 0x08010000-0x0801ffff "
                     "(3 sectors)...failed.\n"
                     "The boot loader refused to erase 0x08010000-0x0801ffff.\n"
                     "0x08000000-0x08003fff, 0x08008000-0x0800bfff, 0x08010000-0x0801ffff may have been "
                     "erased; nothing was written.\n");
}

// A request of eight pages in flight: every one of them is named.
TEST_F(PageEraseTest, APartWayFailureNamesTheWholeRequestInFlight)
{
    load(0x08000000, 0x2400);   // pages 0-8: a request of 8, then one of 1
    device.failures = {{.step = ScriptStep::erase_parameter, .fault = Fault::silence}};
    start_link();
    const Chip chip = chip_of(kPagePart);
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, 0x44, plan), 0);
    EXPECT_EQ(erase_units(port, chip, 0x44, plan), 4);
    EXPECT_EQ(err(), "Erasing flash memory 0x08000000-0x080023ff (9 pages)...failed.\n"
                     "The boot loader did not finish erasing 0x08000000-0x08001fff within 2 s.\n"
                     "0x08000000-0x08001fff may have been erased; nothing was written.\n");
}

// Units that are the whole flash go in one global erase, the same work in
// one request: on both erase commands, and over both banks. A unit short
// of the whole flash keeps the requests by number.
struct GlobalCase {
    const char* name;
    const Part* part;
    std::vector<std::uint8_t> commands;
    std::uint32_t loaded_low;
    std::uint32_t loaded_count;
    std::vector<std::uint8_t> parameters;   // the frame after the erase command
    int requests;
};

class PageEraseGlobalTest : public LinkTest, public testing::WithParamInterface<GlobalCase> {};

TEST_P(PageEraseGlobalTest, ErasesTheWholeFlashInOneRequest)
{
    const GlobalCase& c = GetParam();
    load(c.loaded_low, c.loaded_count);
    device.commands = c.commands;
    start_link();
    const Chip chip = chip_of(*c.part);
    const std::uint8_t code = device.commands[6];
    ErasePlan plan;
    ASSERT_EQ(plan_erase(chip, code, plan), 0);
    EXPECT_EQ(erase_units(port, chip, code, plan), 0);
    EXPECT_EQ(device.count(ScriptStep::erase_command), c.requests);
    EXPECT_EQ(sent_frames()[1], c.parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Global, PageEraseGlobalTest,
    testing::Values(GlobalCase{"allPagesByExtendedErase", &kPagePart, kWithExtended, 0x08000000, 128 * kKiB,
                               {0xFF, 0xFF, 0x00}, 1},
                    GlobalCase{"allPagesByErase", &kPagePart, kWithErase, 0x08000000, 128 * kKiB, {0xFF, 0x00}, 1},
                    GlobalCase{"allSectors", &kSectorPart, kWithExtended, 0x08000000, 1024 * kKiB,
                               {0xFF, 0xFF, 0x00}, 1},
                    GlobalCase{"lastPageLeftOut", &kPagePart, kWithExtended, 0x08000000, 127 * kKiB,
                               {0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,
                                0x05, 0x00, 0x06, 0x00, 0x07, 0x07},
                               16}),
    CaseName());

struct UnplannedCase {
    const char* name;
    const Part* part;
    std::uint8_t code;
    std::uint32_t address;
    std::string err;
};

class PageErasePlanTest : public testing::TestWithParam<UnplannedCase> {};

// Refused before anything is sent: a number no document gives, or one that
// ERASE cannot carry.
TEST_P(PageErasePlanTest, RefusesWhatItCannotNumber)
{
    const UnplannedCase& c = GetParam();
    std::memset(static_cast<void*>(&memory_image), 0, sizeof memory_image);
    load(0x08000000, 1);
    load(c.address, 1);
    StderrCapture capture;
    ErasePlan plan;
    EXPECT_EQ(plan_erase(chip_of(*c.part), c.code, plan), 4);
    EXPECT_EQ(capture.take(), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PageErasePlanTest,
    testing::Values(UnplannedCase{"pageAbove255ForErase", &kSmallPagePart, 0x43, 0x08008000,
                                  "The page at 0x08008000 is number 256, and ERASE, the boot loader's only "
                                  "erase command, takes numbers up to 255: nothing was erased.\n"},
                    UnplannedCase{"undocumentedBank2", &kTwoBankPart, 0x44, 0x08100000,
                                  "-e does not erase at 0x08100000: no document says how the boot loader "
                                  "numbers the pages or sectors of bank 2. Nothing was erased.\n"}),
    CaseName());

}   // namespace
