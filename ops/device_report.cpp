#include "ops/device_report.h"

#include <cstdio>

#include "common/result.h"
#include "ops/chip_id.h"
#include "ops/link_start.h"
#include "ops/write_protection.h"
#include "protocol/get_id.h"
#include "protocol/memory.h"

ShownDevice shown_device;

namespace {

struct CommandName {
    std::uint8_t code;
    const char* name;
};

// The commands of the USART protocol (AN3155), by the names it gives them.
constexpr CommandName kCommandNames[] = {
    {0x00, "GET"},
    {0x01, "GET VERSION"},
    {0x02, "GET ID"},
    {0x11, "READ MEMORY"},
    {0x21, "GO"},
    {0x31, "WRITE MEMORY"},
    {0x32, "NO-STRETCH WRITE MEMORY"},
    {0x43, "ERASE"},
    {0x44, "EXTENDED ERASE"},
    {0x45, "NO-STRETCH ERASE"},
    {0x50, "SPECIAL"},
    {0x51, "EXTENDED SPECIAL"},
    {0x63, "WRITE PROTECT"},
    {0x64, "NO-STRETCH WRITE PROTECT"},
    {0x73, "WRITE UNPROTECT"},
    {0x74, "NO-STRETCH WRITE UNPROTECT"},
    {0x82, "READOUT PROTECT"},
    {0x83, "NO-STRETCH READOUT PROTECT"},
    {0x92, "READOUT UNPROTECT"},
    {0x93, "NO-STRETCH READOUT UNPROTECT"},
    {0xA1, "GET CHECKSUM"},
};

void print_command(std::uint8_t code)
{
    for (const CommandName& command : kCommandNames) {
        if (command.code == code) {
            std::fputs(command.name, stderr);
            return;
        }
    }
    std::fprintf(stderr, "0x%02X", code);
}

// "Boot loader 3.1, commands: GET, GET VERSION, ...": the version byte holds
// the major version in its high nibble.
void print_boot_loader()
{
    const BootLoaderInfo& info = boot_loader_info;
    std::fprintf(stderr, "Boot loader %u.%u, commands: ", info.version >> 4u, info.version & 0x0Fu);
    for (std::uint8_t i = 0; i < info.command_count; ++i) {
        if (i != 0)
            std::fputs(", ", stderr);
        print_command(info.commands[i]);
    }
    std::fputs(info.command_count == 0 ? "none.\n" : ".\n", stderr);
}

void print_flash(const Chip& chip)
{
    const Part& part = *chip.part;
    std::fprintf(stderr, "Flash: %s%u KiB at ", chip.size_unread ? "up to " : "",
                 static_cast<unsigned>(chip.flash_size / 1024));
    const FlashRuns runs = flash_runs(chip);
    if (runs.count == 1)
        std::fprintf(stderr, "0x%08x", kFlashBase);
    else
        std::fprintf(stderr, "0x%08x-0x%08x and 0x%08x-0x%08x", runs.low[0], runs.high[0], runs.low[1],
                     runs.high[1]);
    if (!part.layout_known) {
        std::fputs(", laid out in a way that the parts table does not give.\n", stderr);
    } else if (!layout_described(chip)) {
        std::fputs(chip.bank_option == BankOption::unread
                       ? ", in a bank mode that could not be told: its dual-bank option could not be read.\n"
                       : ", in a bank mode that the parts table does not describe (its dual-bank option).\n",
                   stderr);
    } else {
        char layout[128];
        describe_layout(chip, layout, sizeof layout);
        std::fprintf(stderr, ", %s.\n", layout);
        if (chip.bank_option == BankOption::unread)
            std::fprintf(stderr,
                         "The dual-bank option at 0x%08x could not be read: whether bank 2 begins at 0x%08x "
                         "is not known.\n",
                         part.bank_option_address, bank2_start(chip));
    }
    if (chip.size_impossible)
        std::fprintf(stderr,
                     "The size register at 0x%08x reads %u KiB, which no %s has: the size is the largest of "
                     "the ID.\n",
                     part.flash_size_register, static_cast<unsigned>(chip.size_read / 1024), part.name);
    else if (chip.size_unread)
        std::fprintf(stderr,
                     "The size register at 0x%08x could not be read: the size is the largest of the ID.\n",
                     part.flash_size_register);
    if (part.option_size == 0)
        std::fputs("Option bytes: not in the parts table.\n", stderr);
    else if (part.option2_address == 0)
        std::fprintf(stderr, "Option bytes: 0x%08x-0x%08x.\n", part.option_address,
                     part.option_address + part.option_size - 1);
    else
        std::fprintf(stderr, "Option bytes: 0x%08x-0x%08x, and bank 2's at 0x%08x-0x%08x (-o writes one area a run).\n",
                     part.option_address, part.option_address + part.option_size - 1, part.option2_address,
                     part.option2_address + part.option_size - 1);
}

// Readout protection refuses READ MEMORY at its command code.
void print_readout(PortHandle port)
{
    if (!offers_command(boot_loader_info, kCommandReadMemory)) {
        std::fputs("The boot loader does not offer READ MEMORY, so whether reading is refused cannot be told.\n",
                   stderr);
        return;
    }
    std::uint8_t byte = 0;
    switch (read_block(port, kFlashBase, &byte, 1)) {
    case BlockOutcome::done:
        std::fputs("Reading is allowed: readout protection is not set.\n", stderr);
        break;
    case BlockOutcome::refused:
        std::fputs("Reading is refused: readout protection is set.\n", stderr);
        break;
    case BlockOutcome::failed:
    case BlockOutcome::differs:
        std::fputs(
            "Whether reading is refused could not be told: the boot loader did not answer READ MEMORY.\n",
            stderr);
        break;
    }
}

}   // namespace

void show_device(PortHandle port)
{
    shown_device = {};
    print_boot_loader();
    Chip& chip = shown_device.chip;
    if (identify_chip(port, chip) != kResultOk) {
        std::fputs(offers_command(boot_loader_info, kCommandGetId)
                       ? "GET ID failed, so the device cannot be named.\n"
                       : "The boot loader does not offer GET ID, so the device cannot be named.\n",
                   stderr);
    } else {
        shown_device.identified = true;
        if (chip.part == nullptr) {
            std::fprintf(stderr, "Product ID 0x%03X, which the parts table does not know.\n",
                         chip.product_id);
        } else {
            std::fprintf(stderr, "Product ID 0x%03X: %s.\n", chip.product_id, chip.part->name);
            print_flash(chip);
        }
    }
    print_readout(port);
    if (shown_device.identified)
        print_write_protection(port, chip);
}
