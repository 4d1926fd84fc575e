#pragma once

#include <cstdint>
#include <cstdio>

// Why a raw binary file was not loaded.
enum class BinaryFaultKind : std::uint8_t {
    none,
    read_error,
    outside_windows,   // the address lies neither in flash nor in the option window
    empty,             // the file holds no byte
    elf,               // it is an ELF file; nothing was stored
    hex_text,          // its first line is a hex record: a hex file misnamed; nothing was stored
    past_window,       // the data run past the end of their window, at limit
};

struct BinaryFault {
    BinaryFaultKind kind = BinaryFaultKind::none;
    std::uint32_t limit = 0;   // the last address of the window
};

// Loads the whole of stream (opened in binary mode) into the memory image
// from address, which lies in the flash window or the option window, and
// all of whose data must lie in that window.
BinaryFault load_binary_file(FILE* stream, std::uint32_t address);
