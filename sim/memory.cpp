#include "sim/memory.h"

#include <algorithm>

#include "sim/write_protection.h"

DeviceMemory initial_memory(const SimOptions& options)
{
    DeviceMemory memory;
    memory.flash.assign(options.flash_size, options.fill);
    memory.option_bytes.assign(option_bytes_size(options), 0xFF);
    std::copy_n(options.option_reset.begin(), std::min(options.option_reset.size(), memory.option_bytes.size()),
                memory.option_bytes.begin());
    memory.read_protected = options.start_protected;
    const std::uint32_t kib = std::min<std::uint32_t>(options.flash_size / 1024, 0xFFFF);
    memory.flash_size_register = {static_cast<std::uint8_t>(kib & 0xFF), static_cast<std::uint8_t>(kib >> 8)};
    memory.loader_id_block.fill(0xFF);
    memory.loader_id_block.back() = options.loader_id;
    if (options.uid_address != 0) {
        memory.uid.assign(options.unique_id.begin(), options.unique_id.end());
        if (options.uid_split) {
            // Words 2 to 4 hold other factory data; the third word of the ID is word 5.
            memory.uid.insert(memory.uid.begin() + 8, 12, 0xEE);
        }
    }
    if (options.ram_mapped) {
        memory.ram.assign(options.ram_size, 0x00);
    }
    memory.write_protected.assign(unit_count(options), false);
    apply_start_write_protection(options, memory);
    return memory;
}

void apply_start_write_protection(const SimOptions& options, DeviceMemory& memory)
{
    if (options.start_write_protected.empty()) {
        return;   // the option bytes stay as they start, or as the state file holds them
    }
    for (const std::uint32_t code : options.start_write_protected) {
        protect_group(options, memory, code);
    }
    show_write_protection(options, memory);
}

std::size_t option_bytes_size(const SimOptions& options)
{
    return std::size_t{options.option_size} * (options.option2_base != 0 ? 2 : 1);
}

bool protection_in_force(const DeviceMemory& memory)
{
    return memory.read_protected || memory.protection_latched;
}
