#include "sim/parts.h"

#include <algorithm>
#include <cstring>

#include "sim/commands.h"
#include "sim/option_areas.h"

namespace {

constexpr std::uint32_t kKiB = 1024;

// An F42x/43x bank: four 16 KiB sectors, one of 64 KiB, then 128 KiB ones.
struct F42xBanks {
    std::uint32_t large_sectors;   // 128 KiB sectors in each bank
    std::uint32_t bank_size;       // 0: one bank
    Duration mass_erase;
    Duration bank_erase;
};

Part f42x(const char* name, const char* device, F42xBanks banks, const std::vector<std::uint8_t>& options)
{
    const std::vector<SectorRun> bank = {{4, 16 * kKiB}, {1, 64 * kKiB}, {banks.large_sectors, 128 * kKiB}};
    std::vector<SectorRun> layout = bank;
    if (banks.bank_size != 0) {
        layout.insert(layout.end(), bank.begin(), bank.end());
    }
    return {.name = name,
            .device = device,
            .version = 0x31,
            .commands = kExtendedEraseCommands,
            .product_id = 0x419,
            .layout = layout,
            .bank_size = banks.bank_size,
            .bank2_numbered = false,
            .flash_size_register = 0x1FFF7A22,
            .erased = 0xFF,
            .option_base = 0x1FFFC000,
            .option2_base = 0x1FFEC000,
            .option_size = 16,
            .mass_erase = banks.mass_erase,
            .bank_erase = banks.bank_erase,
            .unit_erase = {{16 * kKiB, {400, 800}}, {64 * kKiB, {1200, 2400}}, {128 * kKiB, {2000, 4000}}},
            .option_write = {400, 800},
            .startup_ms = 74,
            .option_reset = options,
            // Codes 0-11 bank 1's sectors, 12-23 bank 2's (RM0090 Table 17's nWRP of bank 2).
            .write_protection = {WrpLayout::f4_word, 1, 24, false, 12, true}};
}

// The byte in GET and GET VERSION is the USART protocol version (AN3155),
// not the boot loader's own ID that AN2606 lists per device. Durations are
// the datasheets' flash characteristics, at the parallelism the boot loader
// uses (x8 on F4 and F7, x32 on H7); where a family has no mass erase of its
// own, the boot loader erases page by page and the sum is given. See
// sim/README.md for the sources and what was estimated.
const Part kParts[] = {
    {.name = "F0",
     .device = "STM32F051x8",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x440,
     .layout = {{64, 1 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFFF7CC,
     .erased = 0xFF,
     .option_base = 0x1FFFF800,
     .option_size = 16,
     .mass_erase = {20, 40},
     .bank_erase = {0, 0},
     .unit_erase = {{1 * kKiB, {20, 40}}},
     .option_write = {21, 41},
     .startup_ms = 2,
     .option_reset = f0_option_area(),
     .write_protection = {WrpLayout::f1_bytes, 4, 16, false}},
    {.name = "F1",
     .device = "STM32F103xB (medium density)",
     .version = 0x22,
     .commands = kEraseCommands,
     .product_id = 0x410,
     .layout = {{128, 1 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFFF7E0,
     .erased = 0xFF,
     .option_base = 0x1FFFF800,
     .option_size = 16,
     .mass_erase = {20, 40},
     .bank_erase = {0, 0},
     .unit_erase = {{1 * kKiB, {20, 40}}},
     .option_write = {21, 41},
     .startup_ms = 2,
     .option_reset = f1_option_area(),
     .write_protection = {WrpLayout::f1_bytes, 4, 32, false}},
    {.name = "F1XL",
     .device = "STM32F103xG (XL density, dual bank)",
     .version = 0x30,
     .commands = kExtendedEraseCommands,
     .product_id = 0x430,
     .layout = {{512, 2 * kKiB}},
     .bank_size = 512 * kKiB,
     .bank2_numbered = true,
     .flash_size_register = 0x1FFFF7E0,
     .erased = 0xFF,
     .option_base = 0x1FFFF800,
     .option_size = 16,
     .mass_erase = {40, 80},
     .bank_erase = {20, 40},
     .unit_erase = {{2 * kKiB, {20, 40}}},
     .option_write = {21, 41},
     .startup_ms = 2,
     .option_reset = f1_option_area(),
     .write_protection = {WrpLayout::f1_bytes, 2, 32, true}},
    {.name = "F3",
     .device = "STM32F303xC",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x422,
     .layout = {{128, 2 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFFF7CC,
     .erased = 0xFF,
     .option_base = 0x1FFFF800,
     .option_size = 16,
     .mass_erase = {20, 40},
     .bank_erase = {0, 0},
     .unit_erase = {{2 * kKiB, {20, 40}}},
     .option_write = {21, 41},
     .startup_ms = 44,
     .option_reset = f0_option_area(),
     .write_protection = {WrpLayout::f1_bytes, 2, 32, true}},
    {.name = "F4",
     .device = "STM32F407xG (1 MiB)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x413,
     .layout = {{4, 16 * kKiB}, {1, 64 * kKiB}, {7, 128 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFF7A22,
     .erased = 0xFF,
     .option_base = 0x1FFFC000,
     .option_size = 16,
     .mass_erase = {16000, 32000},
     .bank_erase = {0, 0},
     .unit_erase = {{16 * kKiB, {400, 800}}, {64 * kKiB, {1200, 2400}}, {128 * kKiB, {2000, 4000}}},
     .option_write = {400, 800},
     .startup_ms = 74,
     .option_reset = f4_option_area(),
     .write_protection = {WrpLayout::f4_word, 1, 12, false, 0, true}},
    {.name = "F7",
     .device = "STM32F767xI (2 MiB, single bank)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x451,
     .layout = {{4, 32 * kKiB}, {1, 128 * kKiB}, {7, 256 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FF0F442,
     .erased = 0xFF,
     .option_base = 0x1FFF0000,
     .option_size = 32,
     .mass_erase = {32000, 64000},
     .bank_erase = {0, 0},
     .unit_erase = {{32 * kKiB, {400, 800}}, {128 * kKiB, {1200, 2400}}, {256 * kKiB, {2000, 4000}}},
     .option_write = {400, 800},
     .startup_ms = 17},
    {.name = "G0",
     .device = "STM32G071xB",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x460,
     .layout = {{64, 2 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFF75E0,
     .erased = 0xFF,
     .option_base = 0x1FFF7800,
     .option_size = 128,
     .mass_erase = {22, 40},
     .bank_erase = {0, 0},
     .unit_erase = {{2 * kKiB, {22, 40}}},
     .option_write = {22, 40},
     .startup_ms = 1,
     .option_reset = g0_option_area(),
     .write_protection = {WrpLayout::areas, 1, 0, false, 0, true}},
    {.name = "G4",
     .device = "STM32G474xE (dual bank)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x469,
     .layout = {{256, 2 * kKiB}},
     .bank_size = 256 * kKiB,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFF75E0,
     .erased = 0xFF,
     .option_base = 0x1FFF7800,
     .option2_base = 0x1FFFF800,
     .option_size = 48,
     .mass_erase = {22, 25},
     .bank_erase = {22, 25},
     .unit_erase = {{2 * kKiB, {22, 25}}},
     .option_write = {22, 25},
     .startup_ms = 1,
     .option_reset = g4_dual_bank_option_areas(),
     .write_protection = {WrpLayout::areas, 1, 0, false, 0, false}},
    {.name = "L0",
     .device = "STM32L073xZ",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x447,
     .layout = {{1536, 128}},
     .bank_size = 96 * kKiB,
     .bank2_numbered = true,
     .flash_size_register = 0x1FF8007C,
     .erased = 0x00,
     .option_base = 0x1FF80000,
     .option_size = 32,
     .mass_erase = {4915, 5038},
     .bank_erase = {2458, 2519},
     .unit_erase = {{128, {4, 4}}},
     .option_write = {26, 27},
     .startup_ms = 1},
    {.name = "L1",
     .device = "STM32L152xE",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x437,
     .layout = {{2048, 256}},
     .bank_size = 256 * kKiB,
     .bank2_numbered = true,
     .flash_size_register = 0x1FF800CC,
     .erased = 0x00,
     .option_base = 0x1FF80000,
     .option_size = 160,
     .mass_erase = {6717, 8069},
     .bank_erase = {3359, 4035},
     .unit_erase = {{256, {4, 4}}},
     .option_write = {26, 32},
     .startup_ms = 1},
    {.name = "L4",
     .device = "STM32L476xG (dual bank)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x415,
     .layout = {{512, 2 * kKiB}},
     .bank_size = 512 * kKiB,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFF75E0,
     .erased = 0xFF,
     .option_base = 0x1FFF7800,
     .option_size = 40,
     .mass_erase = {22, 25},
     .bank_erase = {22, 25},
     .unit_erase = {{2 * kKiB, {22, 25}}},
     .option_write = {22, 25},
     .startup_ms = 55},
    {.name = "H7",
     .device = "STM32H743xI (2 MiB, dual bank)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x450,
     .layout = {{16, 128 * kKiB}},
     .bank_size = 1024 * kKiB,
     .bank2_numbered = false,
     .flash_size_register = 0x1FF1E880,
     .erased = 0xFF,
     .option_base = 0x5200201C,
     .option_size = 68,
     .mass_erase = {8800, 17600},
     .bank_erase = {8800, 17600},
     .unit_erase = {{128 * kKiB, {1100, 2200}}},
     .option_write = {300, 1000},
     .startup_ms = 54},
    {.name = "WB",
     .device = "STM32WB55xG",
     .version = 0x32,
     .commands = kExtendedEraseCommands,
     .product_id = 0x495,
     .layout = {{256, 4 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFF75E0,
     .erased = 0xFF,
     .option_base = 0x1FFF8000,
     .option_size = 128,
     .mass_erase = {22, 25},
     .bank_erase = {0, 0},
     .unit_erase = {{4 * kKiB, {22, 25}}},
     .option_write = {22, 25},
     .startup_ms = 1},
    // The F42x/43x keep DB1M in bit 14 of the option word at 0x1FFFC008
    // (RM0090 Table 17): clear, a 1 MiB part is one bank of sectors 0-11;
    // set, two banks of 512 KiB; 2 MiB parts always have two banks.
    f42x("F429", "STM32F429xI (2 MiB, dual bank)", {7, 1024 * kKiB, {32000, 64000}, {16000, 32000}},
         f42x_single_bank_option_area()),
    f42x("F427", "STM32F427xG (1 MiB, DB1M clear)", {7, 0, {16000, 32000}, {0, 0}}, f42x_single_bank_option_area()),
    f42x("F427DB", "STM32F427xG (1 MiB, DB1M set)", {3, 512 * kKiB, {16000, 32000}, {8000, 16000}},
         f42x_dual_bank_option_area()),
    // With 1 MiB, each bank of the H743 holds 512 KiB and bank 2 still
    // starts at 0x08100000 (CMSIS stm32h743xx.h, FLASH_BANK2_BASE).
    {.name = "H743G",
     .device = "STM32H743xG (1 MiB, dual bank)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x450,
     .layout = {{8, 128 * kKiB}},
     .bank_size = 512 * kKiB,
     .bank2_numbered = false,
     .flash_size_register = 0x1FF1E880,
     .erased = 0xFF,
     .option_base = 0x5200201C,
     .option_size = 68,
     .mass_erase = {4400, 8800},
     .bank_erase = {4400, 8800},
     .unit_erase = {{128 * kKiB, {1100, 2200}}},
     .option_write = {300, 1000},
     .startup_ms = 54,
     .bank2_base = 0x08100000},
    {.name = "C0",
     .device = "STM32C011x4 (16 KiB)",
     .version = 0x31,
     .commands = kExtendedEraseCommands,
     .product_id = 0x443,
     .layout = {{8, 2 * kKiB}},
     .bank_size = 0,
     .bank2_numbered = false,
     .flash_size_register = 0x1FFF75A0,
     .erased = 0xFF,
     .option_base = 0x1FFF7800,
     .option_size = 128,
     .mass_erase = {22, 40},
     .bank_erase = {0, 0},
     .unit_erase = {{2 * kKiB, {22, 40}}},
     .option_write = {22, 40},
     .startup_ms = 3,
     .option_reset = c0_option_area(),
     .write_protection = {WrpLayout::areas, 1, 0, false, 0, true}},
};

std::uint32_t flash_size_of(const Part& part)
{
    std::uint32_t size = 0;
    for (const SectorRun& run : part.layout) {
        size += run.count * run.size;
    }
    return size;
}

// The erase command among those the part's GET lists.
std::uint8_t erase_command_of(const Part& part)
{
    const bool has_erase =
        std::find(part.commands.begin(), part.commands.end(), kErase) != part.commands.end();
    return has_erase ? kErase : kExtendedErase;
}

}   // namespace

const Part* find_part(const char* name)
{
    for (const Part& part : kParts) {
        if (std::strcmp(part.name, name) == 0) {
            return &part;
        }
    }
    return nullptr;
}

void print_parts(std::FILE* out)
{
    std::fprintf(out, "%-5s %-37s %-4s %-5s %-5s %-6s %-5s %-6s %-10s %-5s %s\n", "part", "device", "ver",
                 "erase", "id", "flash", "banks", "erased", "options", "bytes", "mass erase ms (typ/max)");
    for (const Part& part : kParts) {
        const std::uint32_t flash_size = flash_size_of(part);
        std::fprintf(out, "%-5s %-37s 0x%02X 0x%02X  0x%03X %4uK  %-5u 0x%02X   0x%08X %-5u %u/%u\n",
                     part.name, part.device, part.version, erase_command_of(part), part.product_id,
                     flash_size / kKiB, part.bank_size == 0 ? 1 : flash_size / part.bank_size, part.erased,
                     part.option_base, part.option_size, part.mass_erase.typical_ms, part.mass_erase.max_ms);
    }
}
