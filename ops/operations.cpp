#include "ops/operations.h"

#include <cstdio>

#include "common/result.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"
#include "ops/boot_loader_version.h"
#include "ops/chip_fit.h"
#include "ops/chip_id.h"
#include "ops/device_report.h"
#include "ops/erase_protection.h"
#include "ops/go.h"
#include "ops/link_start.h"
#include "ops/memory_read.h"
#include "ops/memory_write.h"
#include "ops/option_fields.h"
#include "ops/run_record.h"
#include "ops/write_protection.h"

namespace {

// A read lands in the flash image; the first 1 MiB of it is as much as one run reads.
constexpr std::uint32_t kMaxReadCount = 0x100000;
constexpr std::uint32_t kDumpRecordSize = 32;

// open_link, then -i's lines once the link is open.
int open_for_operation(PortHandle& port)
{
    const int result = open_link(port);
    if (result == kResultOk && settings.show_device)
        show_device(port);
    else if (result == kResultOk && run_record.device_wanted)
        read_device_record(port);
    return result;
}

}   // namespace

int run_write_operation(WritePlan plan)
{
    PortHandle port = kInvalidPort;
    int result = open_for_operation(port);
    Chip chip;
    // A program's write needs the part for its samples and its write
    // protection; an option block alone is written as it always was.
    if (result == kResultOk && ((plan & kPlanProgram) != 0 || write_needs_chip(plan))) {
        // -i has asked already, once the link was open.
        const bool shown = settings.show_device && shown_device.identified;
        result = check_chip(port, plan, shown ? &shown_device.chip : nullptr, chip);
    }
    if (result == kResultOk)
        result = write_planned(port, plan, chip);
    // Also after a failed start: a device left in its boot loader is started
    // in its own program again.
    return leave_boot_loader(port, result, plan, false, chip.part != nullptr ? &chip : nullptr);
}

int run_read_operation()
{
    if (settings.read_count > kMaxReadCount)
        settings.read_count = kMaxReadCount;
    PortHandle port = kInvalidPort;
    int result = open_for_operation(port);
    if (result != kResultOk)
        return result;
    const std::uint32_t read_high = settings.read_start + (settings.read_count - 1);
    if (ram_refused(settings.read_start, read_high)) {
        print_ram_refusal(settings.read_start, read_high, "READ MEMORY");
        result = kResultTransfer;
    } else {
        result = read_memory(port, settings.read_start, settings.read_count, memory_image.flash);
    }
    if (result == kResultOk) {
        dump_hex(stdout, memory_image.flash, settings.read_count, settings.read_start, kDumpRecordSize);
        // The dump is what the user asked for: a disk that filled up or a
        // reader that went away means the read did not reach them.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fputs("Could not write the memory dump to standard output.\n", stderr);
            result = kResultTransfer;
        }
    }
    return leave_boot_loader(port, result, 0, result == kResultOk);
}

int run_protection_operation()
{
    PortHandle port = kInvalidPort;
    int result = open_for_operation(port);
    if (result != kResultOk)
        return result;
    const bool unlock = settings.protection_mode == ProtectionMode::unlock;
    // The wait after the unlock goes by the part: its erase time, and
    // whether a reset strands it once the flash is empty.
    if (unlock && !(settings.show_device && shown_device.identified)) {
        learn_product_id(port);
        // Whether a reset strands it may depend on the version: its ID byte says.
        if (resets_strand_empty_flash()) {
            Chip chip;
            chip.product_id = identified_product_id;
            identify_boot_loader(port, chip);
        }
    }
    result = set_protection(port, settings.protection_mode);
    if (result == kResultOk && unlock && loader_may_have(kUnprotectAfterPowerCycle)) {
        char loader[kLimitedLoaderSize];
        describe_limited_loader(kUnprotectAfterPowerCycle, loader, sizeof loader);
        std::fprintf(stderr,
                     "On this part %s lifts the protection only at the next power-on (AN2606): switch the "
                     "device off and on before the next run.\n",
                     loader);
    }
    if (unlock && resets_strand_empty_flash()) {
        if (result == kResultOk)
            std::fputs("The device stays in its boot loader: on this part a reset while the flash is empty does "
                       "not start it again (AN2606).\n",
                       stderr);
        return result;
    }
    reset_to_run(port);
    return result;
}

int run_identify_operation()
{
    PortHandle port = kInvalidPort;
    const int result = open_for_operation(port);   // which shows the device
    if (result != kResultOk)
        return result;
    return leave_boot_loader(port, shown_device.identified ? kResultOk : kResultErase, 0);
}

int run_go_operation()
{
    PortHandle port = kInvalidPort;
    const int result = open_for_operation(port);
    // Also after a failed start, as after a write: a device left in its boot
    // loader is started in its own program where the lines are wired.
    return leave_boot_loader(port, result, 0);
}

int run_write_protection_operation()
{
    PortHandle port = kInvalidPort;
    int result = open_for_operation(port);
    if (result != kResultOk)
        return result;
    result = change_write_protection(port);
    reset_to_run(port);
    return result;
}

int run_option_operation()
{
    PortHandle port = kInvalidPort;
    int result = open_for_operation(port);
    if (result != kResultOk)
        return result;
    result = change_option_fields(port);
    reset_to_run(port);
    return result;
}
