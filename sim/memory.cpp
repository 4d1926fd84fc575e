#include "sim/memory.h"

DeviceMemory initial_memory(const SimOptions& options)
{
    DeviceMemory memory;
    memory.flash.assign(options.flash_size, options.fill);
    memory.option_bytes.assign(options.option_size, 0xFF);
    memory.read_protected = options.start_protected;
    return memory;
}
