#include "ops/boot_loader_version.h"

#include <cstdio>

#include "ops/chip_id.h"
#include "ops/link_start.h"
#include "protocol/go.h"
#include "protocol/memory.h"

BootLoaderFacts boot_loader_facts;

namespace {

// The ID byte is the last of the four bytes read.
constexpr std::uint32_t kIdReadSize = 4;
constexpr std::uint8_t kUnprogrammedId = 0xFF;

// "0x20003000-0x2001FFFF", or two ranges joined by "and".
void describe_ranges(const LoaderVersion& version, char* out, std::size_t size)
{
    const RamRange& first = version.ram[0];
    const RamRange& second = version.ram[1];
    if (second.high == 0)
        std::snprintf(out, size, "0x%08x-0x%08x", first.low, first.high);
    else
        std::snprintf(out, size, "0x%08x-0x%08x and 0x%08x-0x%08x", first.low, first.high, second.low,
                      second.high);
}

}   // namespace

void identify_boot_loader(PortHandle port, const Chip& chip)
{
    BootLoaderFacts& facts = boot_loader_facts;
    facts = {};
    facts.signature = find_signature(chip.product_id);
    if (facts.signature == nullptr)
        return;
    const DeviceSignature& signature = *facts.signature;
    if (signature.id_address == 0 && signature.versions[0].id == 0) {
        facts.id_read = LoaderIdRead::absent;
        facts.version = &signature.versions[0];
    } else if (signature.id_address == 0) {
        facts.id_read = LoaderIdRead::no_address;
    } else if (!offers_command(boot_loader_info, kCommandReadMemory)) {
        facts.id_read = LoaderIdRead::no_read_memory;
    } else {
        std::uint8_t bytes[kIdReadSize];
        switch (read_block_steps(port, signature.id_address - (kIdReadSize - 1), bytes, kIdReadSize)) {
        case BlockStop::none:
            facts.id = bytes[kIdReadSize - 1];
            // An erased byte: no version was programmed there.
            facts.id_read = facts.id == kUnprogrammedId ? LoaderIdRead::unprogrammed : LoaderIdRead::read;
            if (facts.id_read == LoaderIdRead::read)
                facts.version = find_version(signature, facts.id);
            break;
        case BlockStop::command_refused:
            facts.id_read = LoaderIdRead::refused;
            break;
        case BlockStop::address_refused:
        case BlockStop::count_refused:
            facts.id_read = LoaderIdRead::address_refused;
            break;
        case BlockStop::unanswered:
        case BlockStop::cut_short:
            facts.id_read = LoaderIdRead::failed;
            break;
        }
    }
    expect_second_nack(loader_may_have(kTwoNacks));
}

bool loader_may_have(LoaderLimitation limitation)
{
    const BootLoaderFacts& facts = boot_loader_facts;
    return facts.signature != nullptr && (limitations_of(*facts.signature, facts.version) & limitation) != 0;
}

bool option_launch_may_be_missing(PortHandle port, const Chip& chip)
{
    if (boot_loader_facts.signature == nullptr)
        identify_boot_loader(port, chip);
    return loader_may_have(kOptionLaunchMissing);
}

bool resets_strand_empty_flash()
{
    if (boot_loader_facts.signature != nullptr)
        return loader_may_have(kResetsStrandEmptyFlash);
    const DeviceSignature* signature = find_signature(identified_product_id);
    return signature != nullptr && (limitations_of(*signature, nullptr) & kResetsStrandEmptyFlash) != 0;
}

void describe_loader(char* out, std::size_t size)
{
    const BootLoaderFacts& facts = boot_loader_facts;
    if (facts.id_read == LoaderIdRead::read)
        std::snprintf(out, size, "boot loader V%u.%u (ID 0x%02X)", version_major(facts.id),
                      version_minor(facts.id), facts.id);
    else
        std::snprintf(out, size, "the boot loader");
}

void describe_limited_loader(LoaderLimitation limitation, char* out, std::size_t size)
{
    const BootLoaderFacts& facts = boot_loader_facts;
    if (facts.version != nullptr || facts.signature == nullptr) {
        describe_loader(out, size);
        return;
    }
    int length = std::snprintf(out, size, "the boot loader, if it is");
    const char* joint = " ";
    for (std::uint8_t i = 0; i < facts.signature->version_count; ++i) {
        const LoaderVersion& version = facts.signature->versions[i];
        if ((version.limitations & limitation) == 0 || length < 0 || static_cast<std::size_t>(length) >= size)
            continue;
        length += std::snprintf(out + length, size - static_cast<std::size_t>(length), "%sV%u.%u", joint,
                                version_major(version.id), version_minor(version.id));
        joint = " or ";
    }
    if (length >= 0 && static_cast<std::size_t>(length) < size)
        std::snprintf(out + length, size - static_cast<std::size_t>(length), " (its version is not known),");
}

bool ram_refused(std::uint32_t low, std::uint32_t high)
{
    const BootLoaderFacts& facts = boot_loader_facts;
    return facts.signature != nullptr && within(kRamRegion, low) &&
           !ram_accepted(*facts.signature, facts.version, low, high);
}

void print_ram_refusal(std::uint32_t low, std::uint32_t high, const char* command)
{
    const BootLoaderFacts& facts = boot_loader_facts;
    char where[32];
    if (low == high)
        std::snprintf(where, sizeof where, "0x%08x", low);
    else
        std::snprintf(where, sizeof where, "0x%08x-0x%08x", low, high);
    char loader[48];
    describe_loader(loader, sizeof loader);
    if (facts.version != nullptr) {
        char ranges[64];
        describe_ranges(*facts.version, ranges, sizeof ranges);
        std::fprintf(stderr, "%s lies outside the RAM that %s takes for %s, %s (AN2606): nothing was sent.\n",
                     where, loader, command, ranges);
    } else {
        std::fprintf(
            stderr,
            "%s lies outside the RAM that any boot loader of this part takes for %s (AN2606): nothing "
            "was sent.\n",
            where, command);
    }
}
