#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// An ELF file's first byte, which no hex file starts with.
constexpr int kElfMagic0 = 0x7F;

// Whether bytes (count of them) begin with the ELF magic, 0x7F 'E' 'L' 'F'.
// No hex file starts that way: 0x7F is not a record's first character.
bool starts_with_elf_magic(const std::uint8_t* bytes, std::size_t count);

// Why an ELF file was not loaded.
enum class ElfFaultKind : std::uint8_t {
    none,
    read_error,              // the stream failed, or could not seek
    not_elf,                 // no ELF magic
    short_header,            // the file ends inside the ELF header
    not_32_bit,              // value: the class byte (2 is 64-bit)
    not_little_endian,       // value: the data byte (2 is big-endian)
    not_arm,                 // value: e_machine
    not_executable,          // value: e_type
    short_program_headers,   // the file ends inside the program header table
    short_section_headers,   // the file ends inside the section header table
    entry_size,              // value: a header table's entry size, too small
    extended_numbering,      // more sections than the header's 16-bit count holds
    too_many_segments,       // value: the count of loadable segments with file bytes
    segment_outside_file,    // index, offset, size
    segment_wraps,           // index, address, size
    segment_file_size,       // index, value: p_memsz, size: p_filesz, the larger
    segments_overlap,        // index and other: two segments whose file bytes load at one address, value
    section_outside_file,    // index, offset, size
    section_wraps,           // index, address, size
};

struct ElfFault {
    ElfFaultKind kind = ElfFaultKind::none;
    std::uint32_t index = 0;   // of the segment or section
    std::uint32_t value = 0;   // the field found, or the offset or address
    std::uint32_t size = 0;    // of the segment's file bytes or the section
    std::uint32_t file_size = 0;
    std::uint32_t other = 0;   // the index of the segment an overlapping one meets
};

// Loadable segments with file bytes an ELF file may have; firmware has a few.
constexpr std::uint32_t kMaxLoadSegments = 64;

// Loads a 32-bit little-endian ARM executable from stream (opened in binary
// mode, able to seek) into the memory image: the bytes that objcopy -O ihex
// writes, that is each allocated section with contents at its load address
// (through its loadable segment's physical address), or, in a file without
// section headers, each loadable segment's file bytes. Returns the fault, or
// one of kind none.
ElfFault load_elf_file(FILE* stream);
