// The write operation with -e, against the scripted boot loader: only the
// loaded blocks are erased around and written, and every refusal comes
// before anything is erased. Also the default write's size check above the
// first 1 MiB.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records.h"
#include "image/memory_image.h"
#include "ops/operations.h"
#include "tests/support/link_fixture.h"

namespace {

const Bytes kGetId = {0x02, 0xFD};

// Bytes that differ from their neighbours and from the erased value, seeded
// so that two loads never look alike.
Bytes pattern(std::size_t count, std::uint8_t seed)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 37 + i * 3 + 1);
    return bytes;
}

// A block of size bytes at the erased value but for bytes at offset at.
Bytes block_holding(std::size_t size, std::uint8_t erased, std::size_t at, const Bytes& bytes)
{
    Bytes block = filled(size, erased);
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<long>(at));
    return block;
}

class WriteAsNeededTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        settings.erase_as_needed = true;
    }

    // A part as GET ID and its flash-size register give it.
    void be(std::uint16_t product_id, std::uint32_t size_register, std::uint16_t size_kib)
    {
        device.product_id = product_id;
        device.stored[size_register] = static_cast<std::uint8_t>(size_kib);
        device.stored[size_register + 1] = static_cast<std::uint8_t>(size_kib >> 8);
    }

    void be_f1_with_64_kib() { be(0x410, 0x1FFFF7E0, 64); }

    static void load(std::uint32_t address, const Bytes& bytes)
    {
        store_bytes(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // Nothing but the identification went out: no erase, no write.
    void expect_untouched()
    {
        EXPECT_EQ(device.count(ScriptStep::erase_command), 0);
        EXPECT_EQ(device.count(ScriptStep::write_command), 0);
        EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
        EXPECT_TRUE(line_trace().ends_with(kRunReset));   // and the device runs its program again
    }
};

TEST_F(WriteAsNeededTest, WritesOnlyTheLoadedBlocksAroundAGap)
{
    be_f1_with_64_kib();
    settings.verify = true;
    load(0x08000000, pattern(0x100, 1));   // a boot loader's first block
    load(0x08002010, pattern(0x10, 2));    // data in page 8, in a block of its own
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(err(), kStartOk + "Erasing flash memory 0x08000000-0x080003ff, 0x08002000-0x080023ff (2 pages)...OK.\n"
                                "Writing memory 0x08000000-0x080020ff.\n..OK.\n"
                                "Verifying memory 0x08000000-0x080020ff.\n..OK.\n");
    ASSERT_EQ(device.erased.size(), 1u);
    EXPECT_EQ(device.erased[0], (std::vector<std::uint16_t>{0, 8}));
    // Two blocks, the second filled with the erased value where no file gave a byte.
    ASSERT_EQ(device.written.size(), 2u);
    EXPECT_EQ(device.written[0].address, 0x08000000u);
    EXPECT_EQ(hex(device.written[0].data), hex(pattern(0x100, 1)));
    EXPECT_EQ(device.written[1].address, 0x08002000u);
    EXPECT_EQ(hex(device.written[1].data), hex(block_holding(0x100, 0xFF, 0x10, pattern(0x10, 2))));
    // The size register, the write protection bits, then the two blocks
    // written: -v reads them back, and nothing is read after the erase.
    ASSERT_EQ(device.read.size(), 4u);
    EXPECT_EQ(device.read[1].address, 0x1FFFF808u);
    EXPECT_EQ(device.read[2].address, 0x08000000u);
    EXPECT_EQ(device.read[3].address, 0x08002000u);
    EXPECT_EQ(device.count(ScriptStep::protect_command), 0);
}

TEST_F(WriteAsNeededTest, WritesAProgramBehindABootLoader)
{
    be(0x413, 0x1FFF7A22, 1024);
    load(0x08008000, pattern(0x84, 3));
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(err(), kStartOk + "Erasing flash memory 0x08008000-0x0800bfff (1 sector)...OK.\n"
                                "Writing memory 0x08008000-0x080080ff.\n.OK.\n");
    ASSERT_EQ(device.erased.size(), 1u);
    EXPECT_EQ(device.erased[0], (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(frames_equal_to({0xFF, 0xFF, 0x00}), 0);   // no mass erase
}

// 128-byte pages: data in the upper half of the first 256 bytes leave the
// vector table below them alone; the block written and read back is the
// page's 128 bytes.
TEST_F(WriteAsNeededTest, SmallPagesWriteBlocksOfTheirOwnSize)
{
    be(0x417, 0x1FF8007C, 64);   // an L05x: 128-byte pages that erase to 0x00
    device.erased_value = 0x00;
    settings.verify = true;
    load(0x08000080, pattern(0x80, 11));
    load(0x08000410, pattern(0x10, 12));
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(err(), kStartOk + "Erasing flash memory 0x08000080-0x080000ff, 0x08000400-0x0800047f (2 pages)...OK.\n"
                                "Writing memory 0x08000080-0x0800047f.\n.OK.\n"
                                "Verifying memory 0x08000080-0x0800047f.\n.OK.\n");
    EXPECT_EQ(device.erased, (std::vector<std::vector<std::uint16_t>>{{1, 8}}));
    ASSERT_EQ(device.written.size(), 2u);
    EXPECT_EQ(device.written[0].address, 0x08000080u);
    EXPECT_EQ(hex(device.written[0].data), hex(pattern(0x80, 11)));
    EXPECT_EQ(device.written[1].address, 0x08000400u);
    EXPECT_EQ(hex(device.written[1].data), hex(block_holding(0x80, 0x00, 0x10, pattern(0x10, 12))));
    // The size register, the boot loader's ID, then the two blocks written,
    // each a page (smaller than a block).
    ASSERT_EQ(device.read.size(), 4u);
    EXPECT_EQ(device.read[2].address, 0x08000080u);
    EXPECT_EQ(device.read[2].data.size(), 0x80u);
    EXPECT_EQ(device.read[3].address, 0x08000400u);
}

// Without -v each protection group written (four 1 KiB pages on this F1)
// is confirmed by one sample: 8 bytes from its first word that is not at the
// erased value; a group left erased has none. Where the bits could not be
// read, each page is its own.
TEST_F(WriteAsNeededTest, EachGroupWrittenIsSampled)
{
    be_f1_with_64_kib();
    Bytes first = filled(0x400, 0xFF);
    first[0x10] = 0x12;   // page 0: its first four words are erased
    load(0x08000000, first);
    load(0x08000400, filled(0x400, 0xFF));   // page 1: erased throughout
    load(0x08000BFC, pattern(6, 13));          // the end of page 2 and the start of page 3
    load(0x08001000, pattern(4, 14));          // page 4, the second group
    load(0x08002400, filled(4, 0xFF));         // page 9, the third group: erased
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    std::string reads;
    char item[32];
    for (const MemoryBlock& block : device.read) {
        if (block.address < 0x1FF00000) {
            std::snprintf(item, sizeof item, "%08X+%zu", block.address, block.data.size());
            reads = join({reads, item});
        }
    }
    // The second group's sample runs on into the erased value that fills its block.
    EXPECT_EQ(reads, "08000010+8 08001000+8");
    err();
}

// -i names the part first; -e takes what it found rather than asking again.
TEST_F(WriteAsNeededTest, WithIAsksForTheProductIdOnce)
{
    be(0x413, 0x1FFF7A22, 1024);
    settings.show_device = true;
    load(0x08008000, pattern(0x10, 10));
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(device.count(ScriptStep::get_id), 1);
    EXPECT_EQ(device.erased, (std::vector<std::vector<std::uint16_t>>{{2}}));
    err();
}

struct RefusalCase {
    const char* name;
    bool erase_as_needed;
    std::uint16_t product_id;   // 0: no answer to GET ID
    std::uint32_t load_at;
    bool option_write;
    int result;
    std::string err;
};

class WriteRefusalTest : public WriteAsNeededTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(WriteRefusalTest, RefusesBeforeAnythingIsErased)
{
    const RefusalCase& c = GetParam();
    settings.erase_as_needed = c.erase_as_needed;
    settings.option_write = c.option_write;
    if (c.product_id == 0x410)
        be_f1_with_64_kib();
    else if (c.product_id == 0x413)
        be(0x413, 0x1FFF7A22, 1024);
    else if (c.product_id == 0x450)
        be(0x450, 0x1FF1E880, 1024);   // an H743 with 1 MiB: bank 2 at 0x08100000
    else if (c.product_id == 0x443)
        be(0x443, 0x1FFF75A0, 16);   // a C011 with 16 KiB
    else if (c.product_id != 0)
        device.product_id = c.product_id;
    WritePlan plan = kPlanProgram;
    load(0x08000000, pattern(0x10, 4));
    if (c.load_at >= kOptionWindowLow) {
        load(c.load_at, filled(4, 0xAA));
        plan |= kPlanOptions;
    } else {
        load(c.load_at, pattern(0x10, 5));
    }
    EXPECT_EQ(run_write_operation(plan), c.result);
    EXPECT_EQ(err(), kStartOk + c.err);
    expect_untouched();
    if (c.product_id == 0)
        device.bad_frames = 0;   // GET ID listed but refused, as the case asks
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, WriteRefusalTest,
    testing::Values(
        RefusalCase{
            "oneBlockBeyondTheFlash", true, 0x410, 0x08010000, false, 2,
            "Data at 0x08010000-0x0801000f lie beyond the flash of the STM32F10x medium-density, 64 KiB "
            "at 0x08000000-0x0800ffff: nothing was erased.\n"
            "The size is the one the device reports (its product ID 0x410 and flash-size register); a "
            "clone that holds more is taken at its word.\n"},
        // The C011's size register lies at 0x1FFF75A0 (RM0490 §31.2).
        RefusalCase{
            "c011SizeFromItsOwnRegister", true, 0x443, 0x08004000, false, 2,
            "Data at 0x08004000-0x0800400f lie beyond the flash of the STM32C011xx, 16 KiB at "
            "0x08000000-0x08003fff: nothing was erased.\n"
            "The size is the one the device reports (its product ID 0x443 and flash-size register); a "
            "clone that holds more is taken at its word.\n"},
        RefusalCase{"dataBetweenBanksApart", true, 0x450, 0x08080000, false, 2,
                    "Data at 0x08080000-0x0808000f lie between the banks of the STM32H74x/75x, where it has no "
                    "flash (512 KiB at 0x08000000-0x0807ffff and 512 KiB at 0x08100000-0x0817ffff): nothing "
                    "was erased.\n"},
        RefusalCase{"defaultWriteAcrossBanksApart", false, 0x450, 0x08100000, false, 2,
                    "A write without -e sends the gaps between the data too, and 0x08080000-0x080fffff lie "
                    "between the banks of the STM32H74x/75x, where it has no flash: nothing was erased.\n"},
        RefusalCase{"unknownProductId", true, 0x999, 0x08000100, false, 4,
                    "Product ID 0x999 is not in vantrel's parts table, and -e needs the part's pages or "
                    "sectors: nothing was erased.\n"},
        RefusalCase{"getIdRefused", true, 0, 0x08000100, false, 4,
                    "The device did not give its product ID (GET ID), and -e needs the part's pages or "
                    "sectors: nothing was erased.\n"},
        // The F4's one-time-programmable bytes lie in the option window, beside its option bytes.
        RefusalCase{"optionBytesOutsideThePart", true, 0x413, 0x1FFF7800, true, 2,
                    "The option bytes at 0x1fff7800-0x1fff7803 lie outside those of the STM32F40x/41x "
                    "(0x1fffc000-0x1fffc00f): nothing was erased or written.\n"},
        // Without -e: an image above the first 1 MiB is checked against the part before the mass erase.
        RefusalCase{
            "defaultWriteAboveTheFirstMiB", false, 0x413, 0x08100000, false, 2,
            "Data at 0x08100000-0x0810000f lie beyond the flash of the STM32F40x/41x, 1024 KiB at "
            "0x08000000-0x080fffff: nothing was erased.\n"
            "The size is the one the device reports (its product ID 0x413 and flash-size register); a "
            "clone that holds more is taken at its word.\n"},
        RefusalCase{"defaultWriteAboveTheFirstMiBOfAnUnknownPart", false, 0x999, 0x08100000, false, 4,
                    "Product ID 0x999 is not in vantrel's parts table, and an image above the first 1 MiB is "
                    "written only to a part known to hold it: nothing was erased.\n"}),
    CaseName());

// A default write asks GET ID and the size register as -e does, and samples
// every sector it writes: the gap between the files goes out as 0x00, which
// is not the erased value either. No fit check below the first 1 MiB.
TEST_F(WriteAsNeededTest, DefaultWriteAsksGetIdAndSamplesEverySector)
{
    settings.erase_as_needed = false;
    device.product_id = 0x413;
    load(0x08000000, pattern(0x10, 6));
    load(0x080FFFF0, pattern(0x10, 7));
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(frames_equal_to(kGetId), 1);
    std::vector<std::uint32_t> sampled;
    for (const MemoryBlock& block : device.read)
        if (block.address < 0x1FF00000) {
            sampled.push_back(block.address);
            EXPECT_EQ(block.data.size(), 8u);
        }
    EXPECT_EQ(sampled, (std::vector<std::uint32_t>{0x08000000, 0x08004000, 0x08008000, 0x0800C000, 0x08010000,
                                                   0x08020000, 0x08040000, 0x08060000, 0x08080000, 0x080A0000,
                                                   0x080C0000, 0x080E0000}));
    err();
}

TEST_F(WriteAsNeededTest, DefaultWriteOfTwoMiBChecksThePartThenMassErases)
{
    settings.erase_as_needed = false;
    be(0x451, 0x1FF0F442, 2048);
    load(0x08000000, pattern(0x10, 8));
    load(0x081FFFF0, pattern(0x10, 9));
    EXPECT_EQ(run_write_operation(kPlanProgram), 0);
    EXPECT_EQ(device.count(ScriptStep::get_id), 1);
    EXPECT_EQ(frames_equal_to({0xFF, 0xFF, 0x00}), 1);
    EXPECT_EQ(device.written.back().address, 0x081FFF00u);
    err();
}

}   // namespace
