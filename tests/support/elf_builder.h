#pragma once

// Small ELF files made from a description, for the reader's tests and the
// committed fault fixtures (tests/image/elf/, written by make_elf_faults):
// the ELF header, the program headers after it, the body from kElfBodyOffset
// and the section headers (a null one first) after the body.

#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kElfBodyOffset = 0x100;

struct ElfSegment {
    std::uint32_t type = 1;   // PT_LOAD
    std::uint32_t offset = kElfBodyOffset;
    std::uint32_t virtual_address = 0;
    std::uint32_t physical_address = 0;
    std::uint32_t file_size = 0;
    std::uint32_t memory_size = 0;
};

struct ElfSection {
    std::uint32_t type = 1;      // SHT_PROGBITS
    std::uint32_t flags = 0x6;   // SHF_ALLOC | SHF_EXECINSTR
    std::uint32_t address = 0;
    std::uint32_t offset = kElfBodyOffset;
    std::uint32_t size = 0;
};

struct ElfShape {
    std::uint8_t elf_class = 1;   // 2: 64-bit, with 64-bit headers
    std::uint8_t data = 1;        // 2: big-endian, every field so written
    std::uint16_t type = 2;       // ET_EXEC
    std::uint16_t machine = 40;   // EM_ARM
    std::vector<ElfSegment> segments = {};
    std::vector<ElfSection> sections = {};   // none: no section header table
    std::string body = {};
};

std::string build_elf(const ElfShape& shape);

// A 32-byte program at the flash base in one segment and one section: the
// start of every fault fixture.
ElfShape small_program();

// The committed fault fixtures by file name, each as make_elf_faults writes it.
struct ElfFixture {
    const char* file_name;
    std::string bytes;
};
std::vector<ElfFixture> elf_fault_fixtures();
