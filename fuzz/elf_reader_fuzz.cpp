// Any file content as an ELF file: the reader returns a fault or loads, never
// reads outside the file, and whatever it stored lies inside the image's two
// windows. The file is a real one, as the tool reads it: seeks and all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/elf_reader.h"
#include "fuzz/image_windows.h"
#include "tests/support/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reset_program_state();
    if (size == 0)
        return 0;   // fmemopen refuses an empty buffer
    FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (stream == nullptr)
        return 0;
    const ElfFault fault = load_elf_file(stream);
    std::fclose(stream);

    // A file read whole cannot fail to read, and a fault that names a range names one of this file.
    if (fault.kind == ElfFaultKind::read_error)
        std::abort();
    if ((fault.kind == ElfFaultKind::segment_outside_file ||
         fault.kind == ElfFaultKind::section_outside_file) &&
        static_cast<std::uint64_t>(fault.value) + fault.size <= size)
        std::abort();

    abort_unless_ranges_in_windows();
    return 0;
}
