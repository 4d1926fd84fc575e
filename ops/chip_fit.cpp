#include "ops/chip_fit.h"

#include <cstdio>

#include "common/result.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/chip_id.h"

namespace {

// A default write sends gaps too, and the first 1 MiB fits every part it
// was written to before the image grew.
constexpr std::uint32_t kSmallFlashEnd = kFlashBase + 0x100000;

const char* need_for(WritePlan plan)
{
    if (settings.erase_as_needed)
        return (plan & kPlanProgram) != 0 ? "-e needs the part's pages or sectors"
                                          : "-e writes only the part's own option bytes";
    return "an image above the first 1 MiB is written only to a part known to hold it";
}

std::uint32_t first_loaded_from(std::uint32_t address)
{
    while (address - kFlashBase < kFlashSize && !byte_loaded(address))
        ++address;
    return address;
}

std::uint32_t last_loaded_below(std::uint32_t end)
{
    std::uint32_t address = end - 1;
    while (address > kFlashBase && !byte_loaded(address))
        --address;
    return address;
}

// "1024 KiB at 0x08000000-0x080fffff", or both banks where they lie apart.
void print_flash_runs(const Chip& chip)
{
    const FlashRuns runs = flash_runs(chip);
    for (std::size_t i = 0; i < runs.count; ++i)
        std::fprintf(stderr, "%s%u KiB at 0x%08x-0x%08x", i == 0 ? "" : " and ",
                     (runs.high[i] - runs.low[i] + 1) / 1024, runs.low[i], runs.high[i]);
}

void print_size_source(const Chip& chip)
{
    std::fprintf(stderr,
                 "The size is the one the device reports (its product ID 0x%03X%s); "
                 "a clone that holds more is taken at its word.\n",
                 chip.product_id, chip.part->flash_size_register != 0 ? " and flash-size register" : "");
}

// Between banks that lie apart there is no flash: data there are refused,
// and so is a write without -e across them, which sends the gaps too.
int check_between_banks(const Chip& chip)
{
    const FlashRuns runs = flash_runs(chip);
    if (runs.count < 2)
        return kResultOk;
    const std::uint32_t hole_low = runs.high[0] + 1;
    const std::uint32_t hole_end = runs.low[1];
    const std::uint32_t first = first_loaded_from(hole_low);
    if (first < hole_end) {
        std::fprintf(stderr, "Data at 0x%08x-0x%08x lie between the banks of the %s, where it has no flash (",
                     first, last_loaded_below(hole_end), chip.part->name);
        print_flash_runs(chip);
        std::fputs("): nothing was erased.\n", stderr);
        return kResultHexFile;
    }
    const AddressRange& program = memory_image.program_range;
    if (!settings.erase_as_needed && program.low < hole_low && program.high >= hole_end) {
        std::fprintf(stderr,
                     "A write without -e sends the gaps between the data too, and 0x%08x-0x%08x lie between "
                     "the banks of the %s, where it has no flash: nothing was erased.\n",
                     hole_low, hole_end - 1, chip.part->name);
        return kResultHexFile;
    }
    return kResultOk;
}

int check_flash_fits(const Chip& chip)
{
    const AddressRange& program = memory_image.program_range;
    const std::uint32_t end = flash_end(chip);
    if (program.high == 0)
        return kResultOk;
    if (program.high < end)
        return check_between_banks(chip);
    std::fprintf(stderr, "Data at 0x%08x-0x%08x lie beyond the flash of the %s, ",
                 first_loaded_from(program.low < end ? end : program.low), program.high, chip.part->name);
    print_flash_runs(chip);
    std::fputs(": nothing was erased.\n", stderr);
    print_size_source(chip);
    return kResultHexFile;
}

// The window of option addresses a file may fill is wider than any part's
// option bytes; beside them lie areas such as the F4's one-time-programmable
// bytes, which a write spends for good.
int check_options_fit(const Chip& chip)
{
    const AddressRange& options = memory_image.option_range;
    const std::uint32_t low = chip.part->option_address;
    const std::uint32_t high = low + chip.part->option_size - 1;
    if (options_within(*chip.part, options.low, options.high))
        return kResultOk;
    std::fprintf(stderr,
                 "The option bytes at 0x%08x-0x%08x lie outside those of the %s (0x%08x-0x%08x): "
                 "nothing was erased or written.\n",
                 options.low, options.high, chip.part->name, low, high);
    return kResultHexFile;
}

// A part whose units -e cannot tell apart anywhere; plan_erase finds those
// it cannot number in one bank alone.
int check_layout(const Chip& chip)
{
    if (layout_described(chip))
        return kResultOk;
    std::fprintf(stderr, "-e erases nothing on the %s: %s.\n", chip.part->name,
                 unit_refusal(chip, kFlashBase));
    return kResultErase;
}

}   // namespace

bool write_needs_chip(WritePlan plan)
{
    return settings.erase_as_needed ||
           ((plan & kPlanProgram) != 0 && memory_image.program_range.high >= kSmallFlashEnd);
}

int check_chip(PortHandle port, WritePlan plan, const Chip* known, Chip& chip)
{
    const bool needed = write_needs_chip(plan);
    if (known != nullptr) {
        chip = *known;
    } else if (identify_chip(port, chip) != kResultOk) {
        if (!needed) {
            std::fputs("The device did not give its product ID (GET ID), so its write protection is not "
                       "known.\n",
                       stderr);
            return kResultOk;
        }
        std::fprintf(stderr, "The device did not give its product ID (GET ID), and %s: nothing was erased.\n",
                     need_for(plan));
        return kResultErase;
    }
    if (chip.part == nullptr) {
        if (!needed) {
            std::fprintf(stderr,
                         "Product ID 0x%03X is not in vantrel's parts table, so its write protection is not "
                         "known.\n",
                         chip.product_id);
            return kResultOk;
        }
        std::fprintf(stderr,
                     "Product ID 0x%03X is not in vantrel's parts table, and %s: nothing was erased.\n",
                     chip.product_id, need_for(plan));
        return kResultErase;
    }
    // -e works round the known limitations of the boot loader's version,
    // which -i has read already.
    if (settings.erase_as_needed && boot_loader_facts.signature == nullptr)
        identify_boot_loader(port, chip);
    // A default write below the first 1 MiB is sent as it always was.
    int result = needed ? check_flash_fits(chip) : kResultOk;
    if (result == kResultOk && settings.erase_as_needed && (plan & kPlanOptions) != 0)
        result = check_options_fit(chip);
    if (result == kResultOk && settings.erase_as_needed && (plan & kPlanProgram) != 0)
        result = check_layout(chip);
    return result;
}
