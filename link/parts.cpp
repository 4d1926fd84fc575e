#include "link/parts.h"

// Sources, by the chip maker's document numbers:
//   AN2606  STM32 microcontroller system memory boot mode: the product IDs,
//           the devices each covers and their boot loaders.
//   AN3155  USART protocol used in the STM32 bootloader: GET ID, ERASE and
//           EXTENDED ERASE (page and sector numbers, one byte or two).
//   RMxxxx  the family's reference manual: flash organisation, banks, the
//           flash-size register, the erased value and the option bytes.
//   DSxxxx  a device's datasheet: the maximum page or sector erase time.
// A figure that no document at hand confirmed is marked "unconfirmed" at its
// entry; docs/parts.md lists them, and the parts and banks -e refuses.

namespace {

constexpr std::uint32_t KiB = 1024;
constexpr std::uint32_t MiB = 1024 * KiB;

constexpr Part kParts[] = {
    // RM0008 (flash module, 1 KiB pages; size register 0x1FFFF7E0; option
    // bytes 0x1FFFF800, 16 bytes); DS5319 (page erase 40 ms max). The ID
    // covers 64 and 128 KiB, and clones (GD32, CKS32) answer it too.
    {.product_id = 0x410,
     .name = "STM32F10x medium-density",
     .layout_known = true,
     .flash_size = 128 * KiB,
     .flash_size_register = 0x1FFFF7E0,
     .units = {{128, 1 * KiB}},
     .unit_erase_max_ms = {40},
     .bank_size = 0,
     .bank2 = Bank2Numbering::single_bank,
     .erased_value = 0xFF,
     .option_address = 0x1FFFF800,
     .option_size = 16},
    // RM0090 (sectors 0-11; size register 0x1FFF7A22; option bytes
    // 0x1FFFC000, 16 bytes); DS8626 (sector erase maximum, x8 parallelism).
    {.product_id = 0x413,
     .name = "STM32F40x/41x",
     .layout_known = true,
     .flash_size = 1 * MiB,
     .flash_size_register = 0x1FFF7A22,
     .units = {{4, 16 * KiB}, {1, 64 * KiB}, {7, 128 * KiB}},
     .unit_erase_max_ms = {800, 2400, 4000},
     .bank_size = 0,
     .bank2 = Bank2Numbering::single_bank,
     .erased_value = 0xFF,
     .option_address = 0x1FFFC000,
     .option_size = 16},
    // RM0410 (single-bank mode, nDBANK set: sectors 0-11 of 32, 128 and 256
    // KiB; size register 0x1FF0F442; option bytes 0x1FFF0000, 32 bytes);
    // DS11532 (sector erase maximum). In dual-bank mode the sectors are
    // halved and numbered again in bank 2: -e refuses there.
    {.product_id = 0x451,
     .name = "STM32F76x/77x",
     .layout_known = true,
     .flash_size = 2 * MiB,
     .flash_size_register = 0x1FF0F442,
     .units = {{4, 32 * KiB}, {1, 128 * KiB}, {7, 256 * KiB}},
     .unit_erase_max_ms = {1000, 2000, 4000},
     .bank_size = 0,
     .bank2 = Bank2Numbering::single_bank,
     .erased_value = 0xFF,
     .option_address = 0x1FFF0000,
     .option_size = 32,
     .bank_option_address = 0x1FFF0008,
     .bank_option_mask = 1u << 29,
     .bank_option_value = 1u << 29},
    // RM0367/RM0376 (Category 5: two banks of 128-byte pages, erased to
    // 0x00; size register 0x1FF8007C; option bytes 0x1FF80000, 32 bytes);
    // DS10685 (page erase maximum, unconfirmed). How the boot loader
    // numbers bank 2's pages no document says.
    {.product_id = 0x447,
     .name = "STM32L07x/08x",
     .layout_known = true,
     .flash_size = 192 * KiB,
     .flash_size_register = 0x1FF8007C,
     .units = {{768, 128}},
     .unit_erase_max_ms = {4},
     .bank_size = 96 * KiB,
     .bank2 = Bank2Numbering::undocumented,
     .erased_value = 0x00,
     .option_address = 0x1FF80000,
     .option_size = 32},
    // RM0433 (two banks of eight 128 KiB sectors; size register 0x1FF1E880;
    // the option bytes as the boot loader shows them, unconfirmed); DS12110
    // (sector erase maximum). Bank 2's numbering no document says.
    {.product_id = 0x450,
     .name = "STM32H74x/75x",
     .layout_known = true,
     .flash_size = 2 * MiB,
     .flash_size_register = 0x1FF1E880,
     .units = {{8, 128 * KiB}},
     .unit_erase_max_ms = {4000},
     .bank_size = 1 * MiB,
     .bank2 = Bank2Numbering::undocumented,
     .erased_value = 0xFF,
     .option_address = 0x5200201C,
     .option_size = 36},
};

}   // namespace

const Part* find_part(std::uint16_t product_id)
{
    for (const Part& part : kParts)
        if (part.product_id == product_id)
            return &part;
    return nullptr;
}

std::size_t part_count()
{
    return sizeof kParts / sizeof kParts[0];
}

const Part& part_at(std::size_t index)
{
    return kParts[index];
}
