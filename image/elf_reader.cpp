// The ELF executables that ARM toolchains link: the headers are read once,
// the loadable segments kept in a small table, and each section's bytes are
// copied through one fixed buffer, so that debug sections of any size cost
// neither memory nor reading.

#include "image/elf_reader.h"

#include <cstring>

#include "image/memory_image.h"

namespace {

constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint32_t kSectionHeaderSize = 40;

constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kDataLittleEndian = 1;
constexpr std::uint16_t kTypeExecutable = 2;
constexpr std::uint16_t kMachineArm = 40;
constexpr std::uint32_t kSegmentLoad = 1;
constexpr std::uint32_t kSectionNull = 0;
constexpr std::uint32_t kSectionNoBits = 8;
constexpr std::uint32_t kSectionAllocated = 0x2;

// One past the last 32-bit address.
constexpr std::uint64_t kAddressSpaceEnd = 0x100000000u;

// Section headers read at a time.
constexpr std::uint32_t kSectionBatch = 16;
constexpr std::size_t kCopyBufferSize = 4096;

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Segment {
    std::uint32_t index;   // in the program header table
    std::uint32_t offset;
    std::uint32_t file_size;
    std::uint32_t virtual_address;
    std::uint32_t memory_size;
    std::uint32_t physical_address;
};

struct ElfFile {
    FILE* stream;
    std::uint64_t size;
    Segment segments[kMaxLoadSegments];
    std::uint32_t segment_count;
};

ElfFault fault(ElfFaultKind kind, std::uint32_t value = 0)
{
    return {.kind = kind, .value = value};
}

ElfFault range_fault(ElfFaultKind kind, std::uint32_t index, std::uint32_t value, std::uint32_t size,
                     std::uint64_t file_size)
{
    return {.kind = kind,
            .index = index,
            .value = value,
            .size = size,
            .file_size = static_cast<std::uint32_t>(file_size)};
}

bool read_at(const ElfFile& file, std::uint64_t offset, void* buffer, std::size_t size)
{
    return std::fseek(file.stream, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, 1, size, file.stream) == size;
}

// A table of count entries of entry_size bytes at offset: inside the file?
bool table_fits(const ElfFile& file, std::uint32_t offset, std::uint32_t count, std::uint32_t entry_size)
{
    return static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) * entry_size <= file.size;
}

// Copies size bytes at offset of the file into the image from address.
bool copy_to_image(const ElfFile& file, std::uint32_t offset, std::uint32_t size, std::uint32_t address)
{
    if (std::fseek(file.stream, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    std::uint8_t buffer[kCopyBufferSize];
    while (size > 0) {
        const std::uint32_t chunk = size < kCopyBufferSize ? size : kCopyBufferSize;
        if (std::fread(buffer, 1, chunk, file.stream) != chunk)
            return false;
        store_bytes(address, buffer, chunk);
        address += chunk;
        size -= chunk;
    }
    return true;
}

ElfFault read_segments(ElfFile& file, std::uint32_t table, std::uint32_t count, std::uint32_t entry_size)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t entry[kProgramHeaderSize];
        if (!read_at(file, table + static_cast<std::uint64_t>(i) * entry_size, entry, sizeof entry))
            return fault(ElfFaultKind::read_error);
        const Segment segment = {.index = i,
                                 .offset = u32(entry + 4),
                                 .file_size = u32(entry + 16),
                                 .virtual_address = u32(entry + 8),
                                 .memory_size = u32(entry + 20),
                                 .physical_address = u32(entry + 12)};
        // Without file bytes (a stack, .bss alone) a segment loads nothing.
        if (u32(entry) != kSegmentLoad || segment.file_size == 0)
            continue;
        if (static_cast<std::uint64_t>(segment.offset) + segment.file_size > file.size)
            return range_fault(ElfFaultKind::segment_outside_file, i, segment.offset, segment.file_size,
                               file.size);
        if (static_cast<std::uint64_t>(segment.physical_address) + segment.file_size > kAddressSpaceEnd)
            return range_fault(ElfFaultKind::segment_wraps, i, segment.physical_address, segment.file_size,
                               file.size);
        // More file bytes than memory: the linker never writes that, and
        // which of them belong to the program is anyone's guess.
        if (segment.file_size > segment.memory_size)
            return {.kind = ElfFaultKind::segment_file_size,
                    .index = i,
                    .value = segment.memory_size,
                    .size = segment.file_size};
        // Two segments that load at one address: one would overwrite the
        // other in silence, and the device gets only the later one.
        for (std::uint32_t k = 0; k < file.segment_count; ++k) {
            const Segment& other = file.segments[k];
            const std::uint32_t start = segment.physical_address > other.physical_address
                                            ? segment.physical_address
                                            : other.physical_address;
            if (start - segment.physical_address < segment.file_size &&
                start - other.physical_address < other.file_size)
                return {
                    .kind = ElfFaultKind::segments_overlap, .index = i, .value = start, .other = other.index};
        }
        if (file.segment_count == kMaxLoadSegments)
            return fault(ElfFaultKind::too_many_segments, kMaxLoadSegments + 1);
        file.segments[file.segment_count++] = segment;
    }
    return {};
}

// Where objcopy puts an allocated section with contents: through the first
// loadable segment that holds both its file bytes and its addresses, at that
// segment's physical address plus the section's place in it; else at its
// own address.
std::uint64_t load_address(const ElfFile& file, std::uint32_t address, std::uint32_t offset,
                           std::uint32_t size)
{
    for (std::uint32_t i = 0; i < file.segment_count; ++i) {
        const Segment& s = file.segments[i];
        const bool in_file = offset >= s.offset && static_cast<std::uint64_t>(offset) + size <=
                                                       static_cast<std::uint64_t>(s.offset) + s.file_size;
        const bool in_memory =
            address >= s.virtual_address && static_cast<std::uint64_t>(address) + size <=
                                                static_cast<std::uint64_t>(s.virtual_address) + s.memory_size;
        if (in_file && in_memory)
            return static_cast<std::uint64_t>(s.physical_address) + (offset - s.offset);
    }
    return address;
}

ElfFault load_sections(const ElfFile& file, std::uint32_t table, std::uint32_t count,
                       std::uint32_t entry_size)
{
    for (std::uint32_t first = 0; first < count; first += kSectionBatch) {
        const std::uint32_t batch = count - first < kSectionBatch ? count - first : kSectionBatch;
        std::uint8_t entries[kSectionBatch][kSectionHeaderSize];
        for (std::uint32_t i = 0; i < batch; ++i)
            if (!read_at(file, table + static_cast<std::uint64_t>(first + i) * entry_size, entries[i],
                         kSectionHeaderSize))
                return fault(ElfFaultKind::read_error);
        for (std::uint32_t i = 0; i < batch; ++i) {
            const std::uint8_t* entry = entries[i];
            const std::uint32_t type = u32(entry + 4);
            const std::uint32_t flags = u32(entry + 8);
            const std::uint32_t address = u32(entry + 12);
            const std::uint32_t offset = u32(entry + 16);
            const std::uint32_t size = u32(entry + 20);
            // Debug information, symbols and .bss are not part of the image.
            if (type == kSectionNull || type == kSectionNoBits || (flags & kSectionAllocated) == 0 ||
                size == 0)
                continue;
            if (static_cast<std::uint64_t>(offset) + size > file.size)
                return range_fault(ElfFaultKind::section_outside_file, first + i, offset, size, file.size);
            const std::uint64_t destination = load_address(file, address, offset, size);
            if (destination + size > kAddressSpaceEnd)
                return range_fault(ElfFaultKind::section_wraps, first + i, address, size, file.size);
            if (!copy_to_image(file, offset, size, static_cast<std::uint32_t>(destination)))
                return fault(ElfFaultKind::read_error);
        }
    }
    return {};
}

}   // namespace

bool starts_with_elf_magic(const std::uint8_t* bytes, std::size_t count)
{
    return count >= 4 && bytes[0] == kElfMagic0 && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

ElfFault load_elf_file(FILE* stream)
{
    ++memory_image.file_count;
    if (std::fseek(stream, 0, SEEK_END) != 0)
        return fault(ElfFaultKind::read_error);
    const long end = std::ftell(stream);
    if (end < 0)
        return fault(ElfFaultKind::read_error);
    ElfFile file = {
        .stream = stream, .size = static_cast<std::uint64_t>(end), .segments = {}, .segment_count = 0};

    std::uint8_t header[kHeaderSize];
    const std::size_t got =
        std::fseek(stream, 0, SEEK_SET) == 0 ? std::fread(header, 1, sizeof header, stream) : 0;
    if (got != sizeof header && std::ferror(stream) != 0)
        return fault(ElfFaultKind::read_error);
    if (!starts_with_elf_magic(header, got))
        return fault(ElfFaultKind::not_elf);
    // The identification bytes come first: a 64-bit file's header is longer.
    if (got > 4 && header[4] != kClass32)
        return fault(ElfFaultKind::not_32_bit, header[4]);
    if (got > 5 && header[5] != kDataLittleEndian)
        return fault(ElfFaultKind::not_little_endian, header[5]);
    if (got != sizeof header)
        return fault(ElfFaultKind::short_header);
    if (u16(header + 18) != kMachineArm)
        return fault(ElfFaultKind::not_arm, u16(header + 18));
    if (u16(header + 16) != kTypeExecutable)
        return fault(ElfFaultKind::not_executable, u16(header + 16));

    const std::uint32_t program_table = u32(header + 28);
    const std::uint32_t section_table = u32(header + 32);
    const std::uint16_t program_entry = u16(header + 42);
    const std::uint16_t program_count = u16(header + 44);
    const std::uint16_t section_entry = u16(header + 46);
    const std::uint16_t section_count = u16(header + 48);
    // 65280 sections or more: the count lies in section 0, which firmware never needs.
    if (section_count == 0 && section_table != 0)
        return fault(ElfFaultKind::extended_numbering);
    if (program_count != 0 && program_entry < kProgramHeaderSize)
        return fault(ElfFaultKind::entry_size, program_entry);
    if (section_count != 0 && section_entry < kSectionHeaderSize)
        return fault(ElfFaultKind::entry_size, section_entry);
    if (!table_fits(file, program_table, program_count, program_entry))
        return fault(ElfFaultKind::short_program_headers);
    if (!table_fits(file, section_table, section_count, section_entry))
        return fault(ElfFaultKind::short_section_headers);

    if (const ElfFault f = read_segments(file, program_table, program_count, program_entry);
        f.kind != ElfFaultKind::none)
        return f;
    if (section_count != 0)
        return load_sections(file, section_table, section_count, section_entry);
    // Without section headers, as after some strip tools, objcopy takes the segments.
    for (std::uint32_t i = 0; i < file.segment_count; ++i) {
        const Segment& s = file.segments[i];
        if (!copy_to_image(file, s.offset, s.file_size, s.physical_address))
            return fault(ElfFaultKind::read_error);
    }
    return {};
}
