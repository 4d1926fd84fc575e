#pragma once

#include <cstdint>
#include <cstdio>

// Why a raw binary file was not loaded.
enum class BinaryFaultKind : std::uint8_t {
    none,
    read_error,
    outside_windows,        // the address lies neither in flash nor in the option window
    empty,                  // the file holds no byte
    elf,                    // it is an ELF file; nothing was stored
    hex_text,               // its first line is a hex record: a hex file misnamed; nothing was stored
    past_window,            // the data run past the end of their window, at limit
    outside_option_block,   // option bytes that do not fit the one block from base
};

struct BinaryFault {
    BinaryFaultKind kind = BinaryFaultKind::none;
    std::uint32_t limit = 0;   // the last address of the window, or of the option block
    std::uint32_t base = 0;    // the option block's first address
};

// Loads the whole of stream (opened in binary mode) into the memory image
// from address, which lies in the flash window or the option window. All of
// its data must lie in that window, and option bytes in the one 128-byte
// block that starts at the first option byte loaded (this file's first, if
// no file before it gave one): the file is written whole or not at all.
BinaryFault load_binary_file(FILE* stream, std::uint32_t address);
