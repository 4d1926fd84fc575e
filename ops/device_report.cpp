#include "ops/device_report.h"

#include <cstdio>

#include "common/result.h"
#include "ops/boot_loader_version.h"
#include "ops/chip_id.h"
#include "ops/link_start.h"
#include "ops/option_fields.h"
#include "ops/run_record.h"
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

// "Protocol 3.1, commands: GET, GET VERSION, ...": GET's version byte is
// the version of the USART protocol, its major version in the high nibble.
void print_commands()
{
    const BootLoaderInfo& info = boot_loader_info;
    std::fprintf(stderr, "Protocol %u.%u, commands: ", info.version >> 4u, info.version & 0x0Fu);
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

// "Boot loader: reading its ID byte at 0x1fff77de was refused (readout
// protection); protocol 3.1.": where the ID byte gave no version, and why.
void print_id_byte_trouble(const char* step, const char* outcome, std::uint8_t protocol)
{
    std::fprintf(stderr, "Boot loader: %sits ID byte at 0x%08x %s; protocol %u.%u.\n", step,
                 boot_loader_facts.signature->id_address, outcome, protocol >> 4u, protocol & 0x0Fu);
}

// "Boot loader V9.1 (ID 0x91), protocol 3.1.", from the ID byte that
// identify_boot_loader read, or why there is none.
void print_loader_version(const Part& part)
{
    const BootLoaderFacts& facts = boot_loader_facts;
    const std::uint8_t protocol = boot_loader_info.version;
    const unsigned major = protocol >> 4u;
    const unsigned minor = protocol & 0x0Fu;
    switch (facts.id_read) {
    case LoaderIdRead::read:
        std::fprintf(stderr, "Boot loader V%u.%u (ID 0x%02X), protocol %u.%u.\n", version_major(facts.id),
                     version_minor(facts.id), facts.id, major, minor);
        break;
    case LoaderIdRead::absent:
        std::fprintf(stderr, "Boot loader: the %s keeps no ID byte of its version; protocol %u.%u.\n",
                     part.name, major, minor);
        break;
    case LoaderIdRead::unprogrammed:
        print_id_byte_trouble("", "reads 0xFF, so no version was programmed there", protocol);
        break;
    case LoaderIdRead::refused:
        print_id_byte_trouble("reading ", "was refused (readout protection)", protocol);
        break;
    case LoaderIdRead::address_refused:
        print_id_byte_trouble("READ MEMORY of ", "was refused (its address or count)", protocol);
        break;
    case LoaderIdRead::failed:
        print_id_byte_trouble("READ MEMORY of ", "got no answer, or a short one", protocol);
        break;
    case LoaderIdRead::no_read_memory:
        std::fprintf(stderr, "Boot loader: its ID byte cannot be read without READ MEMORY; protocol %u.%u.\n", major,
                     minor);
        break;
    case LoaderIdRead::no_address:
        std::fprintf(
            stderr, "Boot loader: no document at hand says where the %s keeps its ID byte; protocol %u.%u.\n",
            part.name, major, minor);
        break;
    case LoaderIdRead::not_read:
        break;
    }
}

// "Unique device ID: " and the 96 bits as 24 hex digits, most significant
// first, where the table knows its address; one READ MEMORY.
void print_unique_id(PortHandle port)
{
    const DeviceSignature* signature = boot_loader_facts.signature;
    if (signature == nullptr || signature->uid_address == 0 ||
        !offers_command(boot_loader_info, kCommandReadMemory))
        return;
    std::uint8_t bytes[kSplitUidBytes];
    const std::uint32_t size = signature->uid_split ? kSplitUidBytes : kUidBytes;
    switch (read_block(port, signature->uid_address, bytes, size)) {
    case BlockOutcome::done: {
        std::uint32_t words[3];
        unique_id_words(*signature, bytes, words);
        record_unique_id(words);
        std::fprintf(stderr, "Unique device ID: %08X%08X%08X.\n", words[2], words[1], words[0]);
        break;
    }
    case BlockOutcome::refused:
        std::fputs("Unique device ID: reading it was refused (readout protection).\n", stderr);
        break;
    case BlockOutcome::failed:
    case BlockOutcome::differs:
        std::fprintf(stderr,
                     "Unique device ID: READ MEMORY at 0x%08x failed (the address refused, or no answer).\n",
                     signature->uid_address);
        break;
    }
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
    print_commands();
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
            identify_boot_loader(port, chip);
            print_loader_version(*chip.part);
            print_flash(chip);
            print_unique_id(port);
        }
    }
    print_readout(port);
    if (shown_device.identified) {
        print_write_protection(port, chip);
        print_option_fields(port, chip);
    }
}
