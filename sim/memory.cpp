#include "sim/memory.h"

#include <algorithm>

#include "sim/write_protection.h"

DeviceMemory initial_memory(const SimOptions& options)
{
    DeviceMemory memory;
    memory.flash.assign(options.flash_size, options.fill);
    memory.option_bytes.assign(options.option_size, 0xFF);
    memory.read_protected = options.start_protected;
    const std::uint32_t kib = std::min<std::uint32_t>(options.flash_size / 1024, 0xFFFF);
    memory.flash_size_register = {static_cast<std::uint8_t>(kib & 0xFF), static_cast<std::uint8_t>(kib >> 8)};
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
