#include "sim/parts.h"

#include <algorithm>
#include <cstring>

#include "sim/commands.h"

namespace {

constexpr std::uint32_t kKiB = 1024;

// Durations are the datasheets' flash characteristics, at the parallelism
// the boot loader uses (x8 on F4 and F7, x32 on H7); where a family has no
// mass erase of its own, the boot loader erases page by page and the sum is
// given. See sim/README.md for the sources and what was estimated.
const Part kParts[] = {
    {"F0",
     "STM32F051x8",
     0x21,
     kEraseCommands,
     0x440,
     {{64, 1 * kKiB}},
     0,
     0x1FFFF800,
     16,
     {20, 40},
     {20, 40},
     {21, 41}},
    {"F1",
     "STM32F103xB (medium density)",
     0x22,
     kEraseCommands,
     0x410,
     {{128, 1 * kKiB}},
     0,
     0x1FFFF800,
     16,
     {20, 40},
     {20, 40},
     {21, 41}},
    {"F1XL",
     "STM32F103xG (XL density, dual bank)",
     0x21,
     kEraseCommands,
     0x430,
     {{512, 2 * kKiB}},
     512 * kKiB,
     0x1FFFF800,
     16,
     {40, 80},
     {20, 40},
     {21, 41}},
    {"F3",
     "STM32F303xC",
     0x41,
     kExtendedEraseCommands,
     0x422,
     {{128, 2 * kKiB}},
     0,
     0x1FFFF800,
     16,
     {20, 40},
     {20, 40},
     {21, 41}},
    {"F4",
     "STM32F407xG (1 MiB)",
     0x31,
     kExtendedEraseCommands,
     0x413,
     {{4, 16 * kKiB}, {1, 64 * kKiB}, {7, 128 * kKiB}},
     0,
     0x1FFFC000,
     16,
     {16000, 32000},
     {2000, 4000},
     {400, 800}},
    {"F7",
     "STM32F767xI (2 MiB, single bank)",
     0x93,
     kExtendedEraseCommands,
     0x451,
     {{4, 32 * kKiB}, {1, 128 * kKiB}, {7, 256 * kKiB}},
     0,
     0x1FFF0000,
     32,
     {32000, 64000},
     {4000, 8000},
     {400, 800}},
    {"G0",
     "STM32G071xB",
     0xB2,
     kExtendedEraseCommands,
     0x460,
     {{64, 2 * kKiB}},
     0,
     0x1FFF7800,
     128,
     {22, 40},
     {22, 40},
     {22, 40}},
    {"G4",
     "STM32G474xE (dual bank)",
     0xD4,
     kExtendedEraseCommands,
     0x469,
     {{256, 2 * kKiB}},
     256 * kKiB,
     0x1FFF7800,
     48,
     {22, 25},
     {22, 25},
     {22, 25}},
    {"L0",
     "STM32L073xZ",
     0xC0,
     kExtendedEraseCommands,
     0x447,
     {{1536, 128}},
     96 * kKiB,
     0x1FF80000,
     32,
     {4915, 5038},
     {4, 4},
     {26, 27}},
    {"L1",
     "STM32L152xE",
     0x45,
     kExtendedEraseCommands,
     0x437,
     {{2048, 256}},
     256 * kKiB,
     0x1FF80000,
     160,
     {6717, 8069},
     {4, 4},
     {26, 32}},
    {"L4",
     "STM32L476xG (dual bank)",
     0xA3,
     kExtendedEraseCommands,
     0x415,
     {{512, 2 * kKiB}},
     512 * kKiB,
     0x1FFF7800,
     40,
     {22, 25},
     {22, 25},
     {22, 25}},
    {"H7",
     "STM32H743xI (2 MiB, dual bank)",
     0x90,
     kExtendedEraseCommands,
     0x450,
     {{16, 128 * kKiB}},
     1024 * kKiB,
     0x5200201C,
     68,
     {8800, 17600},
     {1100, 2200},
     {300, 1000}},
    {"WB",
     "STM32WB55xG",
     0xD5,
     kExtendedEraseCommands,
     0x495,
     {{256, 4 * kKiB}},
     0,
     0x1FFF8000,
     128,
     {22, 25},
     {22, 25},
     {22, 25}},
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
    std::fprintf(out, "%-5s %-37s %-4s %-5s %-5s %-6s %-5s %-10s %-5s %s\n", "part", "device", "boot",
                 "erase", "id", "flash", "banks", "options", "bytes", "mass erase ms (typ/max)");
    for (const Part& part : kParts) {
        const std::uint32_t flash_size = flash_size_of(part);
        std::fprintf(out, "%-5s %-37s 0x%02X 0x%02X  0x%03X %4uK  %-5u 0x%08X %-5u %u/%u\n", part.name,
                     part.device, part.version, erase_command_of(part), part.product_id, flash_size / kKiB,
                     part.bank_size == 0 ? 1 : flash_size / part.bank_size, part.option_base,
                     part.option_size, part.mass_erase.typical_ms, part.mass_erase.max_ms);
    }
}
