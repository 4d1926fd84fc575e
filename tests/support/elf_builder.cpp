#include "tests/support/elf_builder.h"

namespace {

struct Writer {
    std::string bytes;
    bool big_endian;

    void put(std::uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (big_endian ? size - 1 - i : i);
            bytes.push_back(static_cast<char>(value >> shift & 0xFF));
        }
    }
    void pad_to(std::size_t size)
    {
        if (bytes.size() < size)
            bytes.resize(size, '\0');
    }
};

}   // namespace

std::string build_elf(const ElfShape& shape)
{
    const bool wide = shape.elf_class == 2;
    const int word = wide ? 8 : 4;
    const std::uint32_t header_size = wide ? 64 : 52;
    const std::uint32_t program_entry = wide ? 56 : 32;
    const std::uint32_t section_entry = wide ? 64 : 40;
    const std::uint32_t body_end = kElfBodyOffset + static_cast<std::uint32_t>(shape.body.size());
    const std::uint32_t section_table = shape.sections.empty() ? 0 : (body_end + 3) / 4 * 4;

    Writer w{{}, shape.data == 2};
    w.bytes = std::string("\x7F"
                          "ELF",
                          4);
    w.bytes.push_back(static_cast<char>(shape.elf_class));
    w.bytes.push_back(static_cast<char>(shape.data));
    w.bytes.push_back(1);   // EV_CURRENT
    w.pad_to(16);
    w.put(shape.type, 2);
    w.put(shape.machine, 2);
    w.put(1, 4);                                                                       // e_version
    w.put(shape.segments.empty() ? 0 : shape.segments[0].virtual_address | 1, word);   // a Thumb entry point
    w.put(shape.segments.empty() ? 0 : header_size, word);
    w.put(section_table, word);
    w.put(0x05000200, 4);   // e_flags: EABI version 5, hard-float ABI unset
    w.put(header_size, 2);
    w.put(program_entry, 2);
    w.put(shape.segments.size(), 2);
    w.put(section_entry, 2);
    w.put(shape.sections.empty() ? 0 : shape.sections.size() + 1, 2);
    w.put(0, 2);   // e_shstrndx: no section names
    for (const ElfSegment& s : shape.segments) {
        w.put(s.type, 4);
        if (wide) {
            w.put(0x5, 4);   // p_flags: R X
            w.put(s.offset, 8);
            w.put(s.virtual_address, 8);
            w.put(s.physical_address, 8);
            w.put(s.file_size, 8);
            w.put(s.memory_size, 8);
            w.put(4, 8);
        } else {
            w.put(s.offset, 4);
            w.put(s.virtual_address, 4);
            w.put(s.physical_address, 4);
            w.put(s.file_size, 4);
            w.put(s.memory_size, 4);
            w.put(0x5, 4);
            w.put(4, 4);
        }
    }
    w.pad_to(kElfBodyOffset);
    w.bytes += shape.body;
    if (!shape.sections.empty()) {
        w.pad_to(section_table);
        w.pad_to(section_table + section_entry);   // the null section
        for (const ElfSection& s : shape.sections) {
            w.put(0, 4);   // sh_name
            w.put(s.type, 4);
            w.put(s.flags, word);
            w.put(s.address, word);
            w.put(s.offset, word);
            w.put(s.size, word);
            w.put(0, 4);   // sh_link
            w.put(0, 4);   // sh_info
            w.put(4, word);
            w.put(0, word);
        }
    }
    return w.bytes;
}

ElfShape small_program()
{
    ElfShape shape;
    for (int i = 0; i < 32; ++i)
        shape.body.push_back(static_cast<char>(0xA0 + i));
    shape.segments = {
        {.virtual_address = 0x08000000, .physical_address = 0x08000000, .file_size = 32, .memory_size = 32}};
    shape.sections = {{.address = 0x08000000, .size = 32}};
    return shape;
}

std::vector<ElfFixture> elf_fault_fixtures()
{
    const std::string whole = build_elf(small_program());
    ElfShape wide = small_program();
    wide.elf_class = 2;
    wide.machine = 183;   // EM_AARCH64
    ElfShape big_endian = small_program();
    big_endian.data = 2;
    ElfShape past_file = small_program();
    past_file.segments[0].file_size = past_file.segments[0].memory_size = 0x1000;
    past_file.sections.clear();
    return {
        // Cut in the middle of its program header, as by a copy that stopped early.
        {"truncated.elf", whole.substr(0, 52 + 16)},
        {"elf64.elf", build_elf(wide)},
        {"big_endian.elf", build_elf(big_endian)},
        {"segment_past_file.elf", build_elf(past_file)},
    };
}
