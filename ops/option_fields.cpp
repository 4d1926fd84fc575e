#include "ops/option_fields.h"

#include <cstdio>
#include <cstring>

#include "chip/option_fields.h"
#include "common/records.h"
#include "common/result.h"
#include "ops/boot_loader_version.h"
#include "ops/chip_id.h"
#include "ops/device_report.h"
#include "ops/link_start.h"
#include "ops/long_wait.h"
#include "ops/notes.h"
#include "protocol/boot_loader.h"
#include "protocol/get_id.h"
#include "protocol/memory.h"

namespace {

// The largest option area of the table's parts that one WRITE MEMORY
// carries: AN3155 takes an option write only from the area's first address.
constexpr std::uint32_t kMaxArea = kBlockSize;

const char* spelling(const OptionLayout& layout, const char* name)
{
    const OptionField* field = find_option_field(layout, name);
    return field != nullptr ? field->name : name;
}

// "1", "3" or, for a byte or more, "0xFF".
void format_value(const OptionField& field, std::uint32_t value, char* out, std::size_t size)
{
    std::snprintf(out, size, field.width >= 8 ? "0x%02X" : "%u", static_cast<unsigned>(value));
}

// READ MEMORY of size bytes from the area's start, a block at a time.
BlockOutcome read_area(PortHandle port, const Part& part, std::uint8_t* area, std::uint32_t size)
{
    for (std::uint32_t done = 0; done < size; done += kBlockSize) {
        const std::uint32_t n = size - done < kBlockSize ? size - done : kBlockSize;
        const BlockOutcome outcome = read_block(port, part.option_address + done, area + done, n);
        if (outcome != BlockOutcome::done)
            return outcome;
    }
    return BlockOutcome::done;
}

// The word that holds the field, where its complement does not match;
// 0 when every listed field's does.
std::uint32_t mismatched_word(const Part& part, const OptionLayout& layout, const std::uint8_t* area)
{
    for (std::uint8_t i = 0; i < layout.field_count; ++i)
        if (!option_complement_matches(layout, layout.fields[i], area))
            return part.option_address + layout.fields[i].offset;
    return 0;
}

void print_boot_line(const OptionLayout& layout, const std::uint8_t* area)
{
    const BootChoice choice = boot_choice(layout, area);
    if (choice != BootChoice::pin_ignored_flash && choice != BootChoice::pin_ignored_loader)
        return;
    const char* sel = spelling(layout, "nBOOT_SEL");
    std::fprintf(
        stderr,
        choice == BootChoice::pin_ignored_flash
            ? "The BOOT0 pin is ignored (%s=1), and with %s=1 a reset starts the boot loader only while "
              "the flash is empty: --option=%s=0 gives the pin back.\n"
            : "The BOOT0 pin is ignored (%s=1), and with %s=0 every reset starts the boot loader: "
              "--option=%s=0 gives the pin back.\n",
        sel, spelling(layout, "nBOOT0"), sel);
}

int refuse(const char* reason)
{
    std::fprintf(stderr, "%s Nothing was written.\n", reason);
    return kResultErase;
}

// The named fields and their new values, in the order given.
struct Change {
    const OptionField* field;
    std::uint32_t before;
    std::uint32_t after;
};

// Names and values against the part's table: 0, or 4 after the reason.
int take_changes(const Part& part, const OptionLayout& layout, Change* changes)
{
    char reason[224];
    for (std::uint8_t i = 0; i < settings.option_change_count; ++i) {
        const OptionChange& change = settings.option_changes[i];
        const OptionField* field = find_option_field(layout, change.name);
        if (field == nullptr) {
            std::snprintf(reason, sizeof reason, "The %s has no option field %s.", part.name, change.name);
            return refuse(reason);
        }
        const std::uint64_t limit = 1ull << field->width;
        if (change.value >= limit) {
            std::snprintf(reason, sizeof reason, "%s is %u bit%s wide: %u does not fit.", field->name,
                          static_cast<unsigned>(field->width), field->width == 1 ? "" : "s",
                          static_cast<unsigned>(change.value));
            return refuse(reason);
        }
        changes[i] = {field, 0, change.value};
    }
    return kResultOk;
}

// What the guard of a changed field forbids; nullptr: nothing.
const char* guard_reason(const OptionField& field, std::uint32_t value, char* reason, std::size_t size)
{
    switch (field.guard) {
    case FieldGuard::plain:
    case FieldGuard::boot:
        return nullptr;
    case FieldGuard::read_protection:
        std::snprintf(reason, size, "%s is readout protection, which -l and -u change.", field.name);
        return reason;
    case FieldGuard::write_protection:
        std::snprintf(reason, size,
                      "%s is write protection, which --write-protect and --write-unprotect change.",
                      field.name);
        return reason;
    case FieldGuard::security:
        std::snprintf(
            reason, size,
            "%s protects code or the boot (proprietary code, secure area, boot lock), which --option "
            "does not change.",
            field.name);
        return reason;
    case FieldGuard::brown_out:
        std::snprintf(
            reason, size,
            "%s sets the brown-out reset, and a threshold above the supply would hold the device in "
            "reset.",
            field.name);
        return reason;
    case FieldGuard::reset_pin:
        // RM0490: 1 reset input only, 3 bidirectional; 2 makes it a GPIO, 0 is reserved.
        if (value == 1 || value == 3)
            return nullptr;
        std::snprintf(reason, size, "%s=%u would not leave the reset pin a reset input (2 makes it a GPIO).",
                      field.name, static_cast<unsigned>(value));
        return reason;
    case FieldGuard::bank_layout:
        std::snprintf(reason, size,
                      "%s changes how the flash is laid out in banks, which --option does not change.",
                      field.name);
        return reason;
    }
    return nullptr;
}

// After the change, BOOT0 high and a reset must still start the boot loader
// (AN2606's boot pattern): nullptr, or why not.
const char* boot_reason(const OptionLayout& layout, const Change* changes, std::uint8_t count,
                        const std::uint8_t* area, char* reason, std::size_t size)
{
    switch (boot_choice(layout, area)) {
    case BootChoice::by_pin:
    case BootChoice::pin_ignored_loader:
        break;
    case BootChoice::pin_to_sram:
        std::snprintf(reason, size, "With %s=0, BOOT0 high starts the SRAM, not the boot loader.",
                      spelling(layout, "nBOOT1"));
        return reason;
    case BootChoice::pin_ignored_flash: {
        const char* sel = spelling(layout, "nBOOT_SEL");
        std::snprintf(
            reason, size,
            "With %s=1 and %s=1 the BOOT0 pin is ignored, and a reset starts the boot loader only while "
            "the flash is empty; %s=0 in the same --option gives the pin back.",
            sel, spelling(layout, "nBOOT0"), sel);
        return reason;
    }
    }
    for (std::uint8_t i = 0; i < count; ++i)
        if (changes[i].field->guard == FieldGuard::boot && changes[i].before != changes[i].after &&
            !boot_pattern_covers(layout, *changes[i].field)) {
            std::snprintf(
                reason, size,
                "%s selects what a reset starts, and no document at hand gives the boot pattern with it "
                "changed.",
                changes[i].field->name);
            return reason;
        }
    return nullptr;
}

// Every refusal that a read area allows: 0, or 4 after the reason.
int check_changes(const Part& part, const OptionLayout& layout, Change* changes, const std::uint8_t* read,
                  std::uint8_t* written)
{
    char reason[256];
    const std::uint32_t word = mismatched_word(part, layout, read);
    if (word != 0) {
        std::snprintf(reason, sizeof reason,
                      "The option word at 0x%08x does not match its complement, so the device does not load "
                      "what it holds.",
                      word);
        return refuse(reason);
    }
    const std::uint8_t count = settings.option_change_count;
    bool changed = false;
    for (std::uint8_t i = 0; i < count; ++i) {
        changes[i].before = option_field_value(*changes[i].field, read);
        if (changes[i].before == changes[i].after)
            continue;
        if (guard_reason(*changes[i].field, changes[i].after, reason, sizeof reason) != nullptr)
            return refuse(reason);
        set_option_field(layout, *changes[i].field, written, changes[i].after);
        changed = true;
    }
    if (changed && boot_reason(layout, changes, count, written, reason, sizeof reason) != nullptr)
        return refuse(reason);
    return kResultOk;
}

// Every field as the change left it: the named ones at their new values,
// the rest as read. 0, or 3 after the first that is not.
int compare_fields(const OptionLayout& layout, const std::uint8_t* expected, const std::uint8_t* found)
{
    for (std::uint8_t i = 0; i < layout.field_count; ++i) {
        const OptionField& field = layout.fields[i];
        const std::uint32_t want = option_field_value(field, expected);
        const std::uint32_t got = option_field_value(field, found);
        if (want == got)
            continue;
        char want_text[16];
        char got_text[16];
        format_value(field, want, want_text, sizeof want_text);
        format_value(field, got, got_text, sizeof got_text);
        std::fprintf(stderr, "failed.\nRead back, %s is %s, not %s.\n", field.name, got_text, want_text);
        return kResultTransfer;
    }
    return kResultOk;
}

// The part, its table, the commands and the names: 0, or 4 after the reason.
int check_part(PortHandle port, Chip& chip, const OptionLayout*& layout)
{
    const bool identified = settings.show_device && shown_device.identified
                                ? (chip = shown_device.chip, true)
                                : identify_chip(port, chip) == kResultOk;
    char reason[224];
    if (!identified)
        return refuse(offers_command(boot_loader_info, kCommandGetId)
                          ? "--option needs to know the part, and GET ID failed."
                          : "--option needs to know the part, and the boot loader does not offer GET ID.");
    if (chip.part == nullptr) {
        std::snprintf(reason, sizeof reason, "Product ID 0x%03X is not in the parts table.", chip.product_id);
        return refuse(reason);
    }
    const Part& part = *chip.part;
    layout = find_option_layout(chip.product_id);
    if (layout == nullptr || part.option_size == 0 || part.option_size > kMaxArea) {
        std::snprintf(reason, sizeof reason, "No document at hand gives the option fields of the %s.",
                      part.name);
        return refuse(reason);
    }
    if (!offers_command(boot_loader_info, kCommandReadMemory) ||
        !offers_command(boot_loader_info, kCommandWriteMemory))
        return refuse(
            "--option needs READ MEMORY and WRITE MEMORY, and the boot loader does not offer both.");
    return kResultOk;
}

// The checks that need no read, then the read: 0, or 4 after the reason.
int read_for_change(PortHandle port, const Part& part, const OptionLayout& layout, std::uint8_t* area)
{
    char reason[256];
    if (layout.no_change_reason != nullptr) {
        std::snprintf(reason, sizeof reason, "--option changes nothing on the %s: %s.", part.name,
                      layout.no_change_reason);
        return refuse(reason);
    }
    if (!layout.complements_known) {
        std::snprintf(
            reason, sizeof reason,
            "No document at hand says whether the %s's flash interface writes the complements of its "
            "option bytes or they must be sent.",
            part.name);
        return refuse(reason);
    }
    switch (read_area(port, part, area, part.option_size)) {
    case BlockOutcome::done:
        return kResultOk;
    case BlockOutcome::refused:
        return refuse("Reading the option bytes was refused: readout protection is set.");
    case BlockOutcome::failed:
    case BlockOutcome::differs:
        break;
    }
    std::snprintf(reason, sizeof reason, "READ MEMORY of the option bytes at 0x%08x failed.",
                  part.option_address);
    return refuse(reason);
}

// The write, the device's own reset and the read-back: 0 or 3 (4 when the
// device does not come back), the step line completed.
int write_and_compare(PortHandle port, const Part& part, const OptionLayout& layout,
                      const std::uint8_t* written, bool power_cycle)
{
    std::fputs("Option bytes...", stderr);
    if (write_block(port, part.option_address, written, part.option_size, true) != BlockOutcome::done) {
        std::fputs("failed.\nThe boot loader did not take the option bytes.\n", stderr);
        note_stray_bytes();
        return kResultTransfer;
    }
    // The device reloads its option bytes through a reset of its own, which
    // a reset of ours must not cut short (RM0454: a reset during an option
    // change "might permanently lock the device"); a device that did not
    // reset is listening already.
    const SliceEnd back = await_device_back(port, 0, kOptionResetWaitSeconds, false);
    if (back == SliceEnd::gone || (back == SliceEnd::silent && !start_boot_loader(port))) {
        std::fputs("failed.\nThe boot loader did not come back after the option bytes were written.\n",
                   stderr);
        return kResultErase;
    }
    std::uint8_t found[kMaxArea];
    if (read_area(port, part, found, part.option_size) != BlockOutcome::done) {
        std::fputs("failed.\nThe option bytes could not be read back.\n", stderr);
        return kResultTransfer;
    }
    const int result = compare_fields(layout, written, found);
    if (result != kResultOk)
        return result;
    if (power_cycle) {
        char loader[kLimitedLoaderSize];
        describe_limited_loader(kOptionLaunchMissing, loader, sizeof loader);
        std::fprintf(stderr,
                     "written; they take effect at the next power-on: %s does not load new option bytes "
                     "(AN2606).\n",
                     loader);
    } else {
        std::fputs("OK.\n", stderr);
    }
    note_stray_bytes();
    return kResultOk;
}

}   // namespace

void print_option_fields(PortHandle port, const Chip& chip)
{
    const OptionLayout* layout = chip.part == nullptr ? nullptr : find_option_layout(chip.product_id);
    if (layout == nullptr)
        return;
    if (!offers_command(boot_loader_info, kCommandReadMemory)) {
        std::fputs("Option fields: not read, since the boot loader does not offer READ MEMORY.\n", stderr);
        return;
    }
    std::uint8_t area[kMaxArea];
    switch (read_area(port, *chip.part, area, option_span(*layout))) {
    case BlockOutcome::done:
        break;
    case BlockOutcome::refused:
        std::fputs("Option fields: not read, since readout protection refuses READ MEMORY.\n", stderr);
        return;
    case BlockOutcome::failed:
    case BlockOutcome::differs:
        std::fprintf(stderr,
                     "Option fields: not read, the boot loader did not answer READ MEMORY at 0x%08x.\n",
                     chip.part->option_address);
        return;
    }
    std::fputs("Option fields:", stderr);
    const char* separator = " ";
    for (std::uint8_t i = 0; i < layout->field_count; ++i) {
        const OptionField& field = layout->fields[i];
        if (!field.listed)
            continue;
        const std::uint32_t value = option_field_value(field, area);
        if (field.guard == FieldGuard::read_protection) {
            std::fprintf(stderr, "%sRDP level %u (0x%02X)", separator, rdp_level(*layout, area),
                         static_cast<unsigned>(value));
        } else {
            char text[16];
            format_value(field, value, text, sizeof text);
            std::fprintf(stderr, "%s%s=%s", separator, field.name, text);
        }
        separator = ", ";
    }
    std::fputs(".\n", stderr);
    const std::uint32_t word = mismatched_word(*chip.part, *layout, area);
    if (word != 0)
        std::fprintf(
            stderr,
            "Warning: the option word at 0x%08x does not match its complement: the device loads other "
            "values than these.\n",
            word);
    print_boot_line(*layout, area);
}

int change_option_fields(PortHandle port)
{
    Chip chip;
    const OptionLayout* layout = nullptr;
    int result = check_part(port, chip, layout);
    Change changes[kMaxOptionChanges];
    if (result == kResultOk)
        result = take_changes(*chip.part, *layout, changes);
    std::uint8_t read[kMaxArea];
    if (result == kResultOk)
        result = read_for_change(port, *chip.part, *layout, read);
    std::uint8_t written[kMaxArea];
    if (result == kResultOk) {
        std::memcpy(written, read, chip.part->option_size);
        result = check_changes(*chip.part, *layout, changes, read, written);
    }
    if (result != kResultOk)
        return result;
    bool changed = false;
    for (std::uint8_t i = 0; i < settings.option_change_count; ++i) {
        char before[16];
        char after[16];
        format_value(*changes[i].field, changes[i].before, before, sizeof before);
        format_value(*changes[i].field, changes[i].after, after, sizeof after);
        std::fprintf(stderr, "%s: %s -> %s.\n", changes[i].field->name, before, after);
        changed = changed || changes[i].before != changes[i].after;
    }
    if (!changed) {
        std::fputs("The option fields hold these values already: nothing was written.\n", stderr);
        return kResultOk;
    }
    return write_and_compare(port, *chip.part, *layout, written, option_launch_may_be_missing(port, chip));
}
