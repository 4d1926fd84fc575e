#include "front/load_reports.h"

#include <cstdio>

#include "common/records.h"
#include "common/result.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"

namespace {

// The line after "hex format error at line N.": what was wrong there.
void print_hex_fault(const HexFault& fault)
{
    const auto character = static_cast<unsigned char>(fault.character);
    switch (fault.kind) {
    case HexFaultKind::not_hex_digit:
        if (character >= 32 && character < 127)
            std::fprintf(stderr, "Column %d holds \"%c\", which is not an upper-case hex digit.\n",
                         fault.column, fault.character);
        else
            std::fprintf(stderr, "Column %d holds the byte 0x%02X, which is not an upper-case hex digit.\n",
                         fault.column, character);
        break;
    case HexFaultKind::ends_early:
        std::fprintf(stderr, "The record ends early, at column %d.\n", fault.column);
        break;
    case HexFaultKind::checksum:
        std::fprintf(stderr, "Checksum 0x%02X found, 0x%02X expected.\n", fault.found, fault.expected);
        break;
    case HexFaultKind::byte_count:
        if (fault.s_record)
            std::fprintf(stderr, "An S%u record has a byte count of at least 0x%02X, not 0x%02X.\n",
                         fault.record_type, fault.expected, fault.found);
        else
            std::fprintf(stderr, "Record type 0x%02X has a byte count of 0x%02X, not 0x%02X.\n",
                         fault.record_type, fault.expected, fault.found);
        break;
    case HexFaultKind::record_type:
        std::fprintf(stderr, "Record type 0x%02X is not one of 0x00 to 0x05.\n", fault.found);
        break;
    case HexFaultKind::no_records:
        std::fprintf(stderr, "%lu MiB were read without a record: it is not a hex file, or it never ends.\n",
                     kMaxBytesWithoutRecord >> 20);
        break;
    case HexFaultKind::record_start:
        if (character >= 32 && character < 127)
            std::fprintf(stderr, "A record starts with \":\" or \"S\", not \"%c\".\n", fault.character);
        else   // a tab, another control character or a byte from 128 to 255, before the line's text
            std::fprintf(stderr, "A record starts with \":\" or \"S\", not the byte 0x%02X.\n", character);
        break;
    case HexFaultKind::s_record_type:
        if (character > 32 && character < 127)
            std::fprintf(stderr, "\"S%c\" is not an S-record type: S0 to S3 and S5 to S9 are.\n",
                         fault.character);
        else if (character == '\0' || character == '\r' || character == '\n')
            std::fputs("The line holds an \"S\" and no S-record type after it.\n", stderr);
        else
            std::fprintf(stderr, "\"S\" is followed by the byte 0x%02X, not an S-record type.\n", character);
        break;
    case HexFaultKind::second_record:
        std::fprintf(stderr, "Another record starts at column %d: each record takes a line of its own.\n",
                     fault.column);
        break;
    case HexFaultKind::line_too_long:
        std::fprintf(stderr,
                     "The line is longer than %u characters, and no record is: the longest has 521.\n",
                     kLongestHexLine);
        break;
    }
}

}   // namespace

// The outcome of a hex file after its step line; 0 or 2.
int report_hex_result(long result)
{
    if (result == 0) {
        std::fputs("OK.\n", stderr);
        // Loaded all the same: the records may all be there.
        if (hex_end_missing)
            std::fputs("It has no end-of-file record: check that the file is whole.\n", stderr);
        return kResultOk;
    }
    if (result < 0) {
        std::fputs("file access failure.\n", stderr);
    } else {
        std::fprintf(stderr, "hex format error at line %ld.\n", result);
        print_hex_fault(hex_fault);
    }
    return kResultHexFile;
}

// The outcome of an ELF file after its step line, and the line that says why
// it was not loaded; 0 or 2.
int report_elf_result(const ElfFault& fault)
{
    if (fault.kind == ElfFaultKind::none) {
        std::fputs("OK.\n", stderr);
        return kResultOk;
    }
    if (fault.kind == ElfFaultKind::read_error) {
        std::fputs("file access failure.\n", stderr);
        return kResultHexFile;
    }
    std::fputs("not a usable ELF file.\n", stderr);
    constexpr const char* kTaken = "only 32-bit little-endian ARM executables are loaded";
    switch (fault.kind) {
    case ElfFaultKind::none:
    case ElfFaultKind::read_error:
        break;
    case ElfFaultKind::not_elf:
        std::fputs("It does not start with the ELF magic bytes.\n", stderr);
        break;
    case ElfFaultKind::short_header:
        std::fputs("The file ends inside its ELF header: it is truncated.\n", stderr);
        break;
    case ElfFaultKind::not_32_bit:
        std::fprintf(stderr, "It is %s, and %s.\n",
                     fault.value == 2 ? "a 64-bit ELF file" : "of an unknown ELF class", kTaken);
        break;
    case ElfFaultKind::not_little_endian:
        std::fprintf(stderr, "It is %s, and %s.\n",
                     fault.value == 2 ? "big-endian" : "of an unknown byte order", kTaken);
        break;
    case ElfFaultKind::not_arm:
        std::fprintf(stderr, "It is for machine %u, not ARM (40), and %s.\n", fault.value, kTaken);
        break;
    case ElfFaultKind::not_executable:
        std::fprintf(
            stderr,
            "It is of ELF type %u, not an executable (2): load the linked program, not an object file.\n",
            fault.value);
        break;
    case ElfFaultKind::short_program_headers:
        std::fputs("The file ends inside its program headers: it is truncated.\n", stderr);
        break;
    case ElfFaultKind::short_section_headers:
        std::fputs("The file ends inside its section headers: it is truncated.\n", stderr);
        break;
    case ElfFaultKind::entry_size:
        std::fprintf(stderr, "Its header table entries are %u bytes, too short for 32-bit ELF.\n",
                     fault.value);
        break;
    case ElfFaultKind::extended_numbering:
        std::fputs("It has more sections than its header can count.\n", stderr);
        break;
    case ElfFaultKind::too_many_segments:
        std::fprintf(stderr, "It has more than %u loadable segments with contents.\n", kMaxLoadSegments);
        break;
    case ElfFaultKind::segment_outside_file:
    case ElfFaultKind::section_outside_file:
        std::fprintf(stderr,
                     "%s %u, 0x%x bytes at file offset 0x%x, runs past the end of the file (0x%x bytes): it "
                     "is truncated.\n",
                     fault.kind == ElfFaultKind::segment_outside_file ? "Segment" : "Section", fault.index,
                     fault.size, fault.value, fault.file_size);
        break;
    case ElfFaultKind::segment_file_size:
        std::fprintf(stderr, "Segment %u holds 0x%x bytes in the file but takes only 0x%x in memory.\n",
                     fault.index, fault.size, fault.value);
        break;
    case ElfFaultKind::segments_overlap:
        std::fprintf(stderr, "Segments %u and %u both load bytes at 0x%08x: one would overwrite the other.\n",
                     fault.other, fault.index, fault.value);
        break;
    case ElfFaultKind::segment_wraps:
    case ElfFaultKind::section_wraps:
        std::fprintf(stderr, "%s %u, 0x%x bytes at 0x%08x, wraps past the end of the 4 GiB address space.\n",
                     fault.kind == ElfFaultKind::segment_wraps ? "Segment" : "Section", fault.index,
                     fault.size, fault.value);
        break;
    }
    return kResultHexFile;
}

// The outcome of a raw binary after its step line; 0 or 2.
int report_binary_result(const BinaryFault& fault, std::uint32_t address)
{
    switch (fault.kind) {
    case BinaryFaultKind::none:
        std::fputs("OK.\n", stderr);
        return kResultOk;
    case BinaryFaultKind::read_error:
        std::fputs("file access failure.\n", stderr);
        return kResultHexFile;
    case BinaryFaultKind::outside_windows:
        std::fprintf(stderr,
                     "failed.\n0x%08x lies neither in flash (0x%08x-0x%08x) nor in the option bytes "
                     "(0x%08x-0x%08x).\n",
                     address, kFlashBase, kFlashBase + (kFlashSize - 1), kOptionWindowLow, kOptionWindowHigh);
        break;
    case BinaryFaultKind::empty:
        std::fputs("failed.\nThe file is empty.\n", stderr);
        break;
    case BinaryFaultKind::elf:
        std::fputs("failed.\nIt is an ELF file, which carries its own addresses: name it without \"@\".\n",
                   stderr);
        break;
    case BinaryFaultKind::hex_text:
        std::fputs(
            "failed.\nIts first line is a hex record: rename it to .hex or .srec to load it as a hex file.\n",
            stderr);
        break;
    case BinaryFaultKind::past_window:
        std::fprintf(stderr, "failed.\nThe data from 0x%08x run past the end of %s at 0x%08x.\n", address,
                     fault.limit == kOptionWindowHigh ? "the option bytes" : "flash", fault.limit);
        break;
    case BinaryFaultKind::outside_option_block:
        std::fprintf(stderr,
                     "failed.\nOption bytes are written as one block of at most %u bytes, here "
                     "0x%08x-0x%08x, and the data from 0x%08x do not fit in it.\n",
                     kOptionBlockSize, fault.base, fault.limit, address);
        break;
    }
    return kResultHexFile;
}
