#include "ops/chip_id.h"

#include "common/result.h"
#include "ops/link_start.h"
#include "protocol/get_id.h"
#include "protocol/memory.h"

namespace {

// The size in KiB, as a 16-bit little-endian value.
bool read_flash_size(PortHandle port, std::uint32_t address, std::uint32_t& size)
{
    std::uint8_t bytes[2];
    if (read_block(port, address, bytes, sizeof bytes) != BlockOutcome::done)
        return false;
    size = (static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[0]) * 1024u;
    return true;
}

bool read_word(PortHandle port, std::uint32_t address, std::uint32_t& word)
{
    std::uint8_t bytes[4];
    if (read_block(port, address, bytes, sizeof bytes) != BlockOutcome::done)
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
    chip.part = find_part(chip.product_id);
    if (chip.part == nullptr)
        return kResultOk;
    chip.flash_size = chip.part->flash_size;
    if (chip.part->flash_size_register != 0) {
        std::uint32_t size = 0;
        // A size of 0, or one beyond what the ID covers, is no size this
        // part can have: the register is not what the table says it is.
        if (read_flash_size(port, chip.part->flash_size_register, size) && size != 0 &&
            size <= chip.part->flash_size)
            chip.flash_size = size;
        else
            chip.size_unread = true;
    }
    if (chip.part->bank_option_address != 0) {
        std::uint32_t word = 0;
        chip.other_bank_mode = !read_word(port, chip.part->bank_option_address, word) ||
                               (word & chip.part->bank_option_mask) != chip.part->bank_option_value;
    }
    return kResultOk;
}
