#include "ops/chip_id.h"

#include "chip/boot_loaders.h"
#include "common/result.h"
#include "ops/link_start.h"
#include "protocol/get_id.h"
#include "protocol/memory.h"

std::uint16_t identified_product_id = 0;

namespace {

// The size in KiB, as a 16-bit little-endian value.
// Nothing is asked of a boot loader that does not list READ MEMORY.
bool read_listed(PortHandle port, std::uint32_t address, std::uint8_t* bytes, std::uint32_t count)
{
    return offers_command(boot_loader_info, kCommandReadMemory) &&
           read_block(port, address, bytes, count) == BlockOutcome::done;
}

bool read_flash_size(PortHandle port, std::uint32_t address, std::uint32_t& size)
{
    std::uint8_t bytes[2];
    if (!read_listed(port, address, bytes, sizeof bytes))
        return false;
    size = (static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[0]) * 1024u;
    return true;
}

bool read_word(PortHandle port, std::uint32_t address, std::uint32_t& word)
{
    std::uint8_t bytes[4];
    if (!read_listed(port, address, bytes, sizeof bytes))
        return false;
    word = static_cast<std::uint32_t>(bytes[3]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
           static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[0];
    return true;
}

}   // namespace

int identify_chip(PortHandle port, Chip& chip)
{
    chip = {};
    if (!offers_command(boot_loader_info, kCommandGetId) || !read_product_id(port, chip.product_id))
        return kResultErase;
    identified_product_id = chip.product_id;
    chip.part = find_part(chip.product_id);
    if (chip.part == nullptr)
        return kResultOk;
    // Under readout protection the reads below are refused, on some
    // versions twice; until the ID byte says which version this is, every
    // version the part may have counts.
    if (const DeviceSignature* signature = find_signature(chip.product_id))
        expect_second_nack((limitations_of(*signature, nullptr) & kTwoNacks) != 0);
    chip.flash_size = chip.part->flash_size;
    if (chip.part->flash_size_register != 0) {
        std::uint32_t size = 0;
        if (!read_flash_size(port, chip.part->flash_size_register, size)) {
            chip.size_unread = true;
        } else if (size == 0 || size > chip.part->flash_size) {
            // No size this part can have: the register is not what the
            // table says it is.
            chip.size_unread = true;
            chip.size_impossible = true;
            chip.size_read = size;
        } else {
            chip.flash_size = size;
        }
    }
    const Part& part = *chip.part;
    if (part.bank_option_address != 0 && (part.bank_option_size == 0 || chip.flash_size == part.bank_option_size)) {
        std::uint32_t word = 0;
        if (!read_word(port, part.bank_option_address, word))
            chip.bank_option = BankOption::unread;
        else
            chip.bank_option = (word & part.bank_option_mask) == part.bank_option_value ? BankOption::as_table
                                                                                        : BankOption::other_mode;
    }
    return kResultOk;
}

void learn_product_id(PortHandle port)
{
    std::uint16_t product_id = 0;
    if (offers_command(boot_loader_info, kCommandGetId) && read_product_id(port, product_id))
        identified_product_id = product_id;
}
