#pragma once

// What a firmware file's step line ("Loading "app.hex"...") ends with, and
// the line that says why the file was not loaded. Each returns 0 or 2.

#include <cstdint>

#include "image/binary_reader.h"
#include "image/elf_reader.h"

// 0 loaded, below 0 a read failure, above 0 the line of a format error.
int report_hex_result(long result);

int report_elf_result(const ElfFault& fault);

int report_binary_result(const BinaryFault& fault, std::uint32_t address);
