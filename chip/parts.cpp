#include "chip/parts.h"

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

// The option bytes and the erased value, which every entry gives.
struct Options {
    std::uint32_t address;
    std::uint32_t size;
};

constexpr Options kF1Options = {0x1FFFF800, 16};    // F0, F1, F3: RM0091, RM0008, RM0316
constexpr Options kF4Options = {0x1FFFC000, 16};    // F2, F4: RM0033, RM0090, RM0368, RM0383
constexpr Options kF7Options = {0x1FFF0000, 32};    // RM0385, RM0410, RM0431
constexpr Options kG4Options = {0x1FFF7800, 48};    // G0, G4, L4, WL, C0 (unconfirmed sizes)
constexpr Options kL0Options = {0x1FF80000, 32};    // RM0367, RM0376, RM0377
// L1 by category, to the last WRP word of OB_TypeDef in the CMSIS headers:
// Cat.1/2 (stm32l152xb.h), Cat.3 (xc), Cat.4 (xd), Cat.5/6 (xe, xdx).
constexpr Options kL1Cat12Options = {0x1FF80000, 16};
constexpr Options kL1Cat3Options = {0x1FF80000, 24};
constexpr Options kL1Cat4Options = {0x1FF80000, 32};
constexpr Options kL1Cat56Options = {0x1FF80000, 136};
constexpr Options kWbOptions = {0x1FFF8000, 128};   // RM0434, RM0473 (unconfirmed size)
constexpr Options kH7Options = {0x5200201C, 36};    // AN2606's H7 option area (unconfirmed)

// One bank of equal pages.
constexpr Part pages(std::uint16_t id, const char* name, std::uint32_t flash, std::uint32_t size_register,
                     std::uint32_t page, std::uint32_t erase_max_ms, Options options,
                     std::uint8_t erased = 0xFF)
{
    return {.product_id = id,
            .name = name,
            .layout_known = true,
            .flash_size = flash,
            .flash_size_register = size_register,
            .units = {{static_cast<std::uint16_t>(flash / page), page}},
            .unit_erase_max_ms = {erase_max_ms},
            .bank_size = 0,
            .bank2 = Bank2Numbering::single_bank,
            .erased_value = erased,
            .option_address = options.address,
            .option_size = options.size};
}

// Two equal banks of equal pages (or sectors), each half of the flash the
// register gives; no document says how the boot loader numbers bank 2's.
constexpr Part two_banks(std::uint16_t id, const char* name, std::uint32_t flash, std::uint32_t size_register,
                         std::uint32_t unit, std::uint32_t erase_max_ms, Options options,
                         std::uint8_t erased = 0xFF)
{
    Part part = pages(id, name, flash, size_register, unit, erase_max_ms, options, erased);
    part.units[0].count = static_cast<std::uint16_t>(flash / 2 / unit);
    part.bank_size = flash / 2;
    part.bank2 = Bank2Numbering::undocumented;
    return part;
}

// The F2/F4 sectors: four of 16 KiB, one of 64 KiB, then 128 KiB ones;
// maxima at the boot loader's x8 parallelism (DS8626 and its kin).
constexpr Part f4_sectors(std::uint16_t id, const char* name, std::uint32_t flash)
{
    return {.product_id = id,
            .name = name,
            .layout_known = true,
            .flash_size = flash,
            .flash_size_register = 0x1FFF7A22,
            .units = {{4, 16 * KiB},
                      {1, 64 * KiB},
                      {static_cast<std::uint16_t>((flash - 128 * KiB) / (128 * KiB)), 128 * KiB}},
            .unit_erase_max_ms = {800, 2400, 4000},
            .bank_size = 0,
            .bank2 = Bank2Numbering::single_bank,
            .erased_value = 0xFF,
            .option_address = kF4Options.address,
            .option_size = kF4Options.size};
}

// The F42x/43x and F469/479 (RM0090, RM0386): two banks of sectors 0-11
// and 12-23 on 2 MiB; 1 MiB parts are one bank, or two of 512 KiB with DB1M,
// whose first half is bank 1's sectors 0-7 either way. Bank 2 -e refuses.
constexpr Part f4_two_banks(std::uint16_t id, const char* name)
{
    Part part = f4_sectors(id, name, 2 * MiB);
    part.units[2].count = 7;
    part.bank_size = 1 * MiB;
    part.bank2 = Bank2Numbering::undocumented;
    return part;
}

// RM0090 §3.4, Tables 6 to 10 and 17: 512 KiB parts are one bank; on 1 MiB
// parts DB1M, bit 14 of the option word at 0x1FFFC008, set makes two banks
// and clear one of sectors 0-11; bank 2's option bytes at 0x1FFEC000.
constexpr Part f42x(std::uint16_t id, const char* name)
{
    Part part = f4_two_banks(id, name);
    part.bank_option_address = 0x1FFFC008;
    part.bank_option_mask = 1u << 14;
    part.bank_option_value = 1u << 14;
    part.bank_option_size = 1 * MiB;
    part.other_mode_one_bank = true;
    part.one_bank_up_to = 512 * KiB;
    part.option2_address = 0x1FFEC000;
    return part;
}

// CMSIS stm32h743xx.h, stm32h7a3xx.h: FLASH_BANK2_BASE 0x08100000, each bank
// half the flash; stm32h750xx.h, stm32h7b0xx.h: one bank of 128 KiB.
constexpr Part h7_two_banks(Part part)
{
    part.bank2_address = 0x08100000;
    part.one_bank_up_to = 128 * KiB;
    return part;
}

// A part that -i names and -e refuses: no document at hand gave its layout
// or its option bytes. Sizes and size registers unconfirmed.
constexpr Part named(std::uint16_t id, const char* name, std::uint32_t flash, std::uint32_t size_register)
{
    return {.product_id = id,
            .name = name,
            .layout_known = false,
            .flash_size = flash,
            .flash_size_register = size_register,
            .units = {},
            .unit_erase_max_ms = {},
            .bank_size = 0,
            .bank2 = Bank2Numbering::single_bank,
            .erased_value = 0xFF,
            .option_address = 0,
            .option_size = 0};
}

constexpr Part with_bank_option(Part part, std::uint32_t address, std::uint32_t mask, std::uint32_t value)
{
    part.bank_option_address = address;
    part.bank_option_mask = mask;
    part.bank_option_value = value;
    return part;
}

constexpr Part with_fixed_bank1(Part part, std::uint32_t bank1)
{
    part.units[0].count = static_cast<std::uint16_t>(bank1 / part.units[0].size);
    part.bank_size = bank1;
    part.bank1_fixed = true;
    return part;
}

constexpr std::uint32_t kF0Size = 0x1FFFF7CC;   // F0, F3
constexpr std::uint32_t kF1Size = 0x1FFFF7E0;
constexpr std::uint32_t kG0Size = 0x1FFF75E0;   // G0, G4, L4, WB, WL
constexpr std::uint32_t kC0Size = 0x1FFF75A0;   // RM0490 §31.2
constexpr std::uint32_t kH5Size = 0x08FFF80C;   // CMSIS stm32h503xx.h, stm32h523xx.h, stm32h563xx.h
constexpr std::uint32_t kL0Size = 0x1FF8007C;
constexpr std::uint32_t kL1Size = 0x1FF8004C;        // L1 categories 1 and 2
constexpr std::uint32_t kL1LargeSize = 0x1FF800CC;   // L1 categories 3 to 6

constexpr Part kParts[] = {
    // F0 (RM0091; 1 KiB pages up to 64 KiB, 2 KiB above). Page erase
    // maximum 40 ms (DS9773 and kin, unconfirmed for the F09x).
    pages(0x444, "STM32F03x", 32 * KiB, kF0Size, 1 * KiB, 40, kF1Options),
    pages(0x445, "STM32F04x", 32 * KiB, kF0Size, 1 * KiB, 40, kF1Options),
    pages(0x440, "STM32F05x/F030x8", 64 * KiB, kF0Size, 1 * KiB, 40, kF1Options),
    pages(0x448, "STM32F07x", 128 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    pages(0x442, "STM32F09x/F030xC", 256 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    // F1 (RM0008, RM0041; page erase 40 ms maximum, DS5319). 0x410 covers 64
    // and 128 KiB, and clones (GD32, CKS32) answer it too.
    pages(0x412, "STM32F10x low-density", 32 * KiB, kF1Size, 1 * KiB, 40, kF1Options),
    pages(0x410, "STM32F10x medium-density", 128 * KiB, kF1Size, 1 * KiB, 40, kF1Options),
    pages(0x414, "STM32F10x high-density", 512 * KiB, kF1Size, 2 * KiB, 40, kF1Options),
    pages(0x420, "STM32F100 medium-density value line", 128 * KiB, kF1Size, 1 * KiB, 40, kF1Options),
    pages(0x428, "STM32F100 high-density value line", 512 * KiB, kF1Size, 2 * KiB, 40, kF1Options),
    pages(0x418, "STM32F105/107 connectivity line", 256 * KiB, kF1Size, 2 * KiB, 40, kF1Options),
    // XL density: bank 1 is always 512 KiB, bank 2 the rest (RM0008).
    with_fixed_bank1(two_banks(0x430, "STM32F10x XL-density", 1 * MiB, kF1Size, 2 * KiB, 40, kF1Options),
                     512 * KiB),
    // F2 (RM0033): the F4's sectors (erase maxima unconfirmed for the F2).
    f4_sectors(0x411, "STM32F2xx", 1 * MiB),
    // F3 (RM0316, RM0313; 2 KiB pages, 40 ms maximum, unconfirmed).
    pages(0x432, "STM32F37x", 256 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    pages(0x422, "STM32F302xB(C)/303xB(C)/358", 256 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    pages(0x439, "STM32F301/302x4(6/8)/318", 64 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    pages(0x438, "STM32F303x4(6/8)/334/328", 64 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    pages(0x446, "STM32F302xD(E)/303xD(E)/398", 512 * KiB, kF0Size, 2 * KiB, 40, kF1Options),
    // F4 (RM0090, RM0368, RM0383, RM0401, RM0402, RM0430, RM0390; DS8626).
    f4_sectors(0x413, "STM32F40x/41x", 1 * MiB),
    f4_sectors(0x423, "STM32F401xB(C)", 256 * KiB),
    f4_sectors(0x433, "STM32F401xD(E)", 512 * KiB),
    f4_sectors(0x431, "STM32F411xx", 512 * KiB),
    f4_sectors(0x441, "STM32F412xx", 1 * MiB),
    f4_sectors(0x421, "STM32F446xx", 512 * KiB),
    f4_sectors(0x463, "STM32F413xx/423xx", 1536 * KiB),
    {.product_id = 0x458,   // RM0401: sectors 0-4 only
     .name = "STM32F410xx",
     .layout_known = true,
     .flash_size = 128 * KiB,
     .flash_size_register = 0x1FFF7A22,
     .units = {{4, 16 * KiB}, {1, 64 * KiB}},
     .unit_erase_max_ms = {800, 2400},
     .bank_size = 0,
     .bank2 = Bank2Numbering::single_bank,
     .erased_value = 0xFF,
     .option_address = kF4Options.address,
     .option_size = kF4Options.size},
    f42x(0x419, "STM32F42x/43x"),
    f4_two_banks(0x434, "STM32F469xx/479xx"),
    // F7 (RM0431, RM0385, RM0410; DS11532, erase maxima unconfirmed below
    // 256 KiB). The F76x/77x layout holds in single-bank mode: nDBANK, bit
    // 29 of FLASH_OPTCR, is bit 13 of the option word at 0x1FFF0008, whose
    // upper half is its complement (that position unconfirmed). In dual-bank
    // mode -e refuses.
    {.product_id = 0x452,
     .name = "STM32F72x/73x",
     .layout_known = true,
     .flash_size = 512 * KiB,
     .flash_size_register = 0x1FF07A22,
     .units = {{4, 16 * KiB}, {1, 64 * KiB}, {3, 128 * KiB}},
     .unit_erase_max_ms = {800, 2400, 4000},
     .bank_size = 0,
     .bank2 = Bank2Numbering::single_bank,
     .erased_value = 0xFF,
     .option_address = kF7Options.address,
     .option_size = kF7Options.size},
    {.product_id = 0x449,
     .name = "STM32F74x/75x",
     .layout_known = true,
     .flash_size = 1 * MiB,
     .flash_size_register = 0x1FF0F442,
     .units = {{4, 32 * KiB}, {1, 128 * KiB}, {3, 256 * KiB}},
     .unit_erase_max_ms = {1000, 2400, 4000},
     .bank_size = 0,
     .bank2 = Bank2Numbering::single_bank,
     .erased_value = 0xFF,
     .option_address = kF7Options.address,
     .option_size = kF7Options.size},
    with_bank_option({.product_id = 0x451,
                      .name = "STM32F76x/77x",
                      .layout_known = true,
                      .flash_size = 2 * MiB,
                      .flash_size_register = 0x1FF0F442,
                      .units = {{4, 32 * KiB}, {1, 128 * KiB}, {7, 256 * KiB}},
                      .unit_erase_max_ms = {1000, 2400, 4000},
                      .bank_size = 0,
                      .bank2 = Bank2Numbering::single_bank,
                      .erased_value = 0xFF,
                      .option_address = kF7Options.address,
                      .option_size = kF7Options.size},
                     0x1FFF0008, 1u << 13, 1u << 13),
    // G0 (RM0444, RM0454; 2 KiB pages, 40 ms maximum, DS12232).
    pages(0x466, "STM32G03x/04x", 64 * KiB, kG0Size, 2 * KiB, 40, {0x1FFF7800, 128}),
    pages(0x456, "STM32G05x/06x", 64 * KiB, kG0Size, 2 * KiB, 40, {0x1FFF7800, 128}),
    pages(0x460, "STM32G07x/08x", 128 * KiB, kG0Size, 2 * KiB, 40, {0x1FFF7800, 128}),
    two_banks(0x467, "STM32G0B0/B1/C1", 512 * KiB, kG0Size, 2 * KiB, 40, {0x1FFF7800, 128}),
    // G4 (RM0440; 2 KiB pages, 40 ms maximum, unconfirmed). Category 3
    // (0x469) has two banks of 2 KiB pages while DBANK, bit 22 of the
    // option word at 0x1FFF7800, is set, and 4 KiB pages otherwise.
    pages(0x468, "STM32G431/441", 128 * KiB, kG0Size, 2 * KiB, 40, kG4Options),
    with_bank_option(two_banks(0x469, "STM32G47x/48x", 512 * KiB, kG0Size, 2 * KiB, 40, kG4Options),
                     0x1FFF7800, 1u << 22, 1u << 22),
    pages(0x479, "STM32G491/4A1", 512 * KiB, kG0Size, 2 * KiB, 40, kG4Options),
    // H7 (RM0433, RM0455, RM0468; 128 KiB sectors, 8 KiB on the H7A3/B3;
    // sector erase maximum 4 s, DS12110). Size registers: CMSIS stm32h723xx.h,
    // stm32h743xx.h, stm32h7a3xx.h FLASHSIZE_BASE.
    h7_two_banks(two_banks(0x450, "STM32H74x/75x", 2 * MiB, 0x1FF1E880, 128 * KiB, 4000, kH7Options)),
    h7_two_banks(two_banks(0x480, "STM32H7A3/7B3/7B0", 2 * MiB, 0x08FFF80C, 8 * KiB, 2000, kH7Options)),
    pages(0x483, "STM32H72x/73x", 1 * MiB, 0x1FF1E880, 128 * KiB, 4000, kH7Options),
    // L0 (RM0451, RM0377, RM0367, RM0376): 128-byte pages that erase to 0x00;
    // page erase maximum 4 ms (unconfirmed). Category 5 has two banks.
    pages(0x457, "STM32L01x/02x", 16 * KiB, kL0Size, 128, 4, kL0Options, 0x00),
    pages(0x425, "STM32L031/041", 32 * KiB, kL0Size, 128, 4, kL0Options, 0x00),
    pages(0x417, "STM32L05x/06x", 64 * KiB, kL0Size, 128, 4, kL0Options, 0x00),
    two_banks(0x447, "STM32L07x/08x", 192 * KiB, kL0Size, 128, 4, kL0Options, 0x00),
    // L1 (RM0038): 256-byte pages that erase to 0x00; categories 4 to 6 have
    // two banks. Page erase maximum 4 ms (unconfirmed).
    pages(0x416, "STM32L1xxx6(8/B)", 128 * KiB, kL1Size, 256, 4, kL1Cat12Options, 0x00),
    pages(0x429, "STM32L1xxx6(8/B)A", 128 * KiB, kL1Size, 256, 4, kL1Cat12Options, 0x00),
    pages(0x427, "STM32L1xxxC", 256 * KiB, kL1LargeSize, 256, 4, kL1Cat3Options, 0x00),
    two_banks(0x436, "STM32L1xxxD", 384 * KiB, kL1LargeSize, 256, 4, kL1Cat4Options, 0x00),
    two_banks(0x437, "STM32L1xxxE", 512 * KiB, kL1LargeSize, 256, 4, kL1Cat56Options, 0x00),
    // L4 (RM0394, RM0351, RM0432; 2 KiB pages, 25 ms maximum, DS10198).
    // Dual-bank parts: the first half is bank 1 in either mode of the
    // DUALBANK option; -e refuses the rest.
    pages(0x464, "STM32L41x/42x", 128 * KiB, kG0Size, 2 * KiB, 25, {0x1FFF7800, 40}),
    pages(0x435, "STM32L43x/44x", 256 * KiB, kG0Size, 2 * KiB, 25, {0x1FFF7800, 40}),
    pages(0x462, "STM32L45x/46x", 512 * KiB, kG0Size, 2 * KiB, 25, {0x1FFF7800, 40}),
    two_banks(0x415, "STM32L47x/48x", 1 * MiB, kG0Size, 2 * KiB, 25, {0x1FFF7800, 40}),
    two_banks(0x461, "STM32L496xx/4A6xx", 1 * MiB, kG0Size, 2 * KiB, 25, {0x1FFF7800, 40}),
    named(0x470, "STM32L4Rx/4Sx", 2 * MiB, kG0Size),
    named(0x471, "STM32L4P5xx/Q5xx", 1 * MiB, kG0Size),
    // WB, WL (RM0434, RM0473, RM0453): 4 KiB pages on the WB5x/3x, 2 KiB on
    // the WB1x and WL; page erase maximum 25 ms (unconfirmed).
    pages(0x495, "STM32WB5x/3x", 1 * MiB, kG0Size, 4 * KiB, 25, kWbOptions),
    pages(0x494, "STM32WB1x", 320 * KiB, kG0Size, 2 * KiB, 25, kWbOptions),
    pages(0x497, "STM32WLE5xx/WL55xx", 256 * KiB, kG0Size, 2 * KiB, 25, {0x1FFF7800, 128}),
    // C0 (RM0490; 2 KiB pages, 40 ms maximum, unconfirmed).
    pages(0x443, "STM32C011xx", 32 * KiB, kC0Size, 2 * KiB, 40, {0x1FFF7800, 128}),
    pages(0x453, "STM32C031xx", 32 * KiB, kC0Size, 2 * KiB, 40, {0x1FFF7800, 128}),
    // Named only: their boot loaders answer on a USART, and no document at
    // hand gave their layout as the boot loader numbers it (TrustZone, the
    // DBANK page sizes, option bytes kept in registers).
    named(0x472, "STM32L552xx/562xx", 512 * KiB, 0x0BFA05E0),
    named(0x482, "STM32U575/585", 2 * MiB, 0x0BFA07A0),
    named(0x481, "STM32U59x/5Ax", 4 * MiB, 0x0BFA07A0),
    named(0x455, "STM32U535/545", 512 * KiB, 0x0BFA07A0),
    named(0x484, "STM32H56x/57x", 2 * MiB, kH5Size),
    // AN2606 Table 226; sizes from CMSIS FLASH_SIZE_DEFAULT.
    named(0x474, "STM32H503xx", 128 * KiB, kH5Size),
    named(0x478, "STM32H523xx/533xx", 512 * KiB, kH5Size),
    // CMSIS stm32wba52xx.h: FLASHSIZE_BASE, 0x2A0 into the engineering bytes at 0x0BF90500.
    named(0x492, "STM32WBA5x", 1 * MiB, 0x0BF907A0),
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
