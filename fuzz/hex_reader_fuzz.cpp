// Any file content: the reader returns a line number, 0 or a read error, and
// whatever it stored lies inside the image's two windows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "tests/support/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reset_program_state();
    if (size == 0)
        return 0;   // fmemopen refuses an empty buffer
    FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (stream == nullptr)
        return 0;
    const long result = load_hex_file(stream);
    std::fclose(stream);

    // Each counted line or piece holds at least one byte of the input.
    if (result < 0 || result > static_cast<long>(size))
        std::abort();

    const AddressRange& program = memory_image.program_range;
    if (program.high != 0 && (program.low < kFlashBase || program.high > kFlashBase + kFlashSize - 1 ||
                              program.low > program.high))
        std::abort();
    const AddressRange& options = memory_image.option_range;
    if (options.high != 0 && (options.high < options.low || options.high - options.low >= kOptionBlockSize))
        std::abort();
    return 0;
}
