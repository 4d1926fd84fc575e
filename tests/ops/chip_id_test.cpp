// Identifying the chip: GET ID, the table, the flash-size register and the
// dual-bank option read with READ MEMORY, against the scripted boot loader.

#include <algorithm>
#include <string>

#include "ops/chip_id.h"
#include "tests/support/link_fixture.h"

namespace {

constexpr std::uint32_t KiB = 1024;

class ChipIdTest : public LinkTest {
protected:
    void store_size(std::uint32_t address, std::uint16_t size_kib)
    {
        store_little_endian(device, address, size_kib, 2);
    }

    void store_word(std::uint32_t address, std::uint32_t word)
    {
        store_little_endian(device, address, word, 4);
    }

    Chip chip;
};

TEST_F(ChipIdTest, ReadsTheIdThenTheSizeRegister)
{
    device.product_id = 0x413;
    store_size(0x1FFF7A22, 512);
    start_link();
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.product_id, 0x413);
    ASSERT_NE(chip.part, nullptr);
    EXPECT_STREQ(chip.part->name, "STM32F40x/41x");
    EXPECT_EQ(chip.flash_size, 512 * KiB);
    EXPECT_FALSE(chip.size_unread);
    // GET ID, then one READ MEMORY of the two bytes; nothing printed.
    EXPECT_EQ(trace(),
              "discard send(02 FD) recv(1) recv(1) recv(2) recv(1) "
              "discard send(11 EE) recv(1) send(1F FF 7A 22 B8) recv(1) send(01 FE) recv(1) recv(2)");
    EXPECT_EQ(err(), "");
}

TEST_F(ChipIdTest, WithoutGetIdInTheListSendsNothing)
{
    device.product_id = 0x413;
    device.commands.erase(std::find(device.commands.begin(), device.commands.end(), 0x02));
    start_link();
    EXPECT_EQ(identify_chip(port, chip), 4);
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(err(), "");
}

TEST_F(ChipIdTest, RefusedGetIdGives4)
{
    start_link();   // listed, but the device has no product ID to give: NACK
    EXPECT_EQ(identify_chip(port, chip), 4);
    EXPECT_EQ(chip.part, nullptr);
    device.bad_frames = 0;
}

TEST_F(ChipIdTest, CutGetIdReplyGives4)
{
    device.product_id = 0x413;
    device.failures = {{ScriptStep::get_id, 0, 1, Fault::silence}};
    start_link();
    EXPECT_EQ(identify_chip(port, chip), 4);
}

TEST_F(ChipIdTest, UnknownIdIsNoFailureAndReadsNothing)
{
    device.product_id = 0x0999;
    start_link();
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.product_id, 0x0999);
    EXPECT_EQ(chip.part, nullptr);
    EXPECT_EQ(device.count(ScriptStep::read_command), 0);
}

// A register that cannot be read (readout protection refuses READ MEMORY),
// or that holds no size the ID covers, leaves the largest size and says so.
TEST_F(ChipIdTest, UnreadableOrImpossibleSizeKeepsTheLargest)
{
    device.product_id = 0x410;
    device.failures = {{ScriptStep::read_command, 0, 1, Fault::nack}};
    start_link();
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.flash_size, 128 * KiB);
    EXPECT_TRUE(chip.size_unread);
    EXPECT_FALSE(chip.size_impossible);

    for (const std::uint16_t kib : {0, 256}) {
        store_size(0x1FFFF7E0, kib);
        ASSERT_EQ(identify_chip(port, chip), 0);
        EXPECT_EQ(chip.flash_size, 128 * KiB) << kib;
        EXPECT_TRUE(chip.size_unread) << kib;
        EXPECT_TRUE(chip.size_impossible) << kib;
        EXPECT_EQ(chip.size_read, kib * KiB);
    }
    store_size(0x1FFFF7E0, 64);   // an F103C8's register, whatever the die holds
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.flash_size, 64 * KiB);
    EXPECT_FALSE(chip.size_unread);
}

// The F7's layout holds in single-bank mode; dual-bank mode, or an option
// word that cannot be read, leaves -e nothing to number.
TEST_F(ChipIdTest, ReadsTheDualBankOptionWhereTheLayoutDependsOnIt)
{
    device.product_id = 0x451;
    store_size(0x1FF0F442, 2048);
    const Part& f7 = *find_part(0x451);
    start_link();
    store_word(f7.bank_option_address, f7.bank_option_value | 0x0000AAFF);
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.flash_size, 2048 * KiB);
    EXPECT_EQ(chip.bank_option, BankOption::as_table);

    store_word(f7.bank_option_address, ~f7.bank_option_mask);
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.bank_option, BankOption::other_mode);

    store_word(f7.bank_option_address, f7.bank_option_value);
    device.failures = {
        {ScriptStep::read_command, device.count(ScriptStep::read_command) + 1, 1, Fault::nack}};
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.bank_option, BankOption::unread);
}

// The F42x/43x's DB1M, bit 14 of the option word at 0x1FFFC008, counts on
// 1 MiB parts alone: it is read there, and nowhere else.
TEST_F(ChipIdTest, ReadsDb1mOnlyOnA1MiBF42x)
{
    device.product_id = 0x419;
    start_link();
    store_word(0x1FFFC008, 0xFFFF3FFF);   // DB1M clear: one bank
    for (const auto& [kib, option] : {std::pair{1024, BankOption::other_mode}, std::pair{2048, BankOption::none},
                                      std::pair{512, BankOption::none}}) {
        store_size(0x1FFF7A22, static_cast<std::uint16_t>(kib));
        const int reads = device.count(ScriptStep::read_command);
        ASSERT_EQ(identify_chip(port, chip), 0);
        EXPECT_EQ(chip.bank_option, option) << kib;
        EXPECT_EQ(device.count(ScriptStep::read_command) - reads, option == BankOption::none ? 1 : 2) << kib;
    }
    store_size(0x1FFF7A22, 1024);
    store_word(0x1FFFC008, 0xFFFF7FFF);   // DB1M set: two banks
    ASSERT_EQ(identify_chip(port, chip), 0);
    EXPECT_EQ(chip.bank_option, BankOption::as_table);
}

}   // namespace
