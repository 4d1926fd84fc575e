// Any file content: the reader returns a line number, 0 or a read error, and
// whatever it stored lies inside the image's two windows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/hex_reader.h"
#include "fuzz/image_windows.h"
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

    abort_unless_ranges_in_windows();
    return 0;
}
