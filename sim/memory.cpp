#include "sim/memory.h"

#include <algorithm>

DeviceMemory initial_memory(const SimOptions& options)
{
    DeviceMemory memory;
    memory.flash.assign(options.flash_size, options.fill);
    memory.option_bytes.assign(options.option_size, 0xFF);
    std::copy_n(options.option_reset.begin(), std::min(options.option_reset.size(), memory.option_bytes.size()),
                memory.option_bytes.begin());
    memory.read_protected = options.start_protected;
    const std::uint32_t kib = std::min<std::uint32_t>(options.flash_size / 1024, 0xFFFF);
    memory.flash_size_register = {static_cast<std::uint8_t>(kib & 0xFF), static_cast<std::uint8_t>(kib >> 8)};
    return memory;
}
