#include "front/firmware_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "common/result.h"
#include "front/load_reports.h"
#include "front/numbers.h"
#include "front/settings_search.h"
#include "image/binary_reader.h"
#include "image/memory_image.h"
#include "line/production_line.h"
#include "image/elf_reader.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"

namespace {

bool ends_with_bin(const char* begin, const char* end)
{
    return end - begin >= 4 && end[-4] == '.' && lower_case(end[-3]) == 'b' && lower_case(end[-2]) == 'i' &&
           lower_case(end[-1]) == 'n';
}

// Not text: Windows' text mode would turn CR LF into LF and stop at 0x1A.
constexpr const char* kReadBinaryMode = "rb";

// Opens a firmware file; nullptr after the message that ends its step line.
// A character device (/dev/zero, a terminal) is no file and may never end,
// so it is refused unopened; a FIFO is read like a file.
FILE* open_firmware_file(const char* name)
{
    if (names_character_device(name)) {
        std::fputs("failed.\nIt names a device, not a file.\n", stderr);
        return nullptr;
    }
    FILE* file = std::fopen(name, kReadBinaryMode);
    if (file == nullptr)
        std::fputs("Unable to open.\n", stderr);
    return file;
}

// An ELF file from a FIFO or a pipe is copied up to this size, as far as
// firmware with its debug sections goes; an endless stream would fill the disk.
constexpr std::size_t kMaxStreamedElf = std::size_t{256} << 20;

// The ELF reader seeks, and a FIFO or a pipe cannot: its bytes, first the
// one already read, go to a temporary file that the reader then takes.
// nullptr after the message that ends the step line.
FILE* copy_to_temporary_file(FILE* stream, int first)
{
    FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        std::fputs("file access failure.\n", stderr);
        return nullptr;
    }
    std::size_t copied = 0;
    if (std::fputc(first, copy) != EOF)
        copied = 1;
    std::uint8_t block[1 << 15];
    for (std::size_t got; copied != 0 && (got = std::fread(block, 1, sizeof block, stream)) > 0;) {
        copied += got;
        if (copied > kMaxStreamedElf) {
            std::fprintf(stderr, "failed.\nFrom a pipe, an ELF file is taken up to %u MiB.\n",
                         static_cast<unsigned>(kMaxStreamedElf >> 20));
            std::fclose(copy);
            return nullptr;
        }
        if (std::fwrite(block, 1, got, copy) != got)
            break;
    }
    if (std::ferror(stream) != 0 || std::ferror(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
        std::fputs("file access failure.\n", stderr);
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

// A stream that cannot seek and may hold an ELF file (its first byte is the
// magic's) is swapped for a temporary copy; any other stream is left as it
// is, none of its bytes taken. Asked before anything is read, so that a
// stream that cannot seek loses no byte by being asked. nullptr, the file
// closed, after the message that ends the step line.
FILE* seekable_if_elf(FILE* file)
{
    if (std::fseek(file, 0, SEEK_SET) == 0)
        return file;
    std::clearerr(file);
    const int first = std::fgetc(file);
    if (first != kElfMagic0) {
        if (first != EOF)
            std::ungetc(first, file);
        return file;
    }
    FILE* copy = copy_to_temporary_file(file, first);
    std::fclose(file);
    return copy;
}

// "app.bin" at the flash base, "app.bin@0x08004000" at its address: 0 or 2.
int load_binary_item(const char* item, const char* name_end)
{
    std::uint32_t address = kFlashBase;
    // "@08000000" is octal in the number forms of the options, where it
    // ends at the 8: said, since the user meant hexadecimal.
    const char* text = name_end + 1;
    const bool octal = *name_end == '@' && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
    constexpr const char* kOctalHint = "With a leading 0 it reads as octal: write 0x for hexadecimal.\n";
    if (*name_end == '@') {
        const char* cursor = text;
        bool fits = true;
        address = read_number(cursor, 0, fits);
        // A blank or a sign first is taken by the number forms, but is no
        // part of a file's address.
        if (*text < '0' || *text > '9' || !fits || *cursor != '\0') {
            std::fputs("failed.\nThe address after \"@\" is a number, such as 0x08004000.\n", stderr);
            if (octal)
                std::fputs(kOctalHint, stderr);
            return kResultHexFile;
        }
    }
    char name[kPathBufferSize * 4];
    const std::size_t length = static_cast<std::size_t>(name_end - item);
    if (length >= sizeof name) {
        std::fputs("Unable to open.\n", stderr);
        return kResultHexFile;
    }
    std::memcpy(name, item, length);
    name[length] = '\0';
    // The ELF reader starts again from the magic that the binary reader has taken.
    FILE* file = open_firmware_file(name);
    if (file == nullptr || (file = seekable_if_elf(file)) == nullptr)
        return kResultHexFile;
    BinaryFault fault = load_binary_file(file, address);
    int result;
    // The magic decides, whatever the name; an address of its own would be ignored.
    if (fault.kind == BinaryFaultKind::elf && *name_end != '@')
        result = report_elf_result(std::fseek(file, 0, SEEK_SET) == 0
                                       ? load_elf_file(file)
                                       : ElfFault{.kind = ElfFaultKind::read_error});
    else
        result = report_binary_result(fault, address);
    if (octal && fault.kind == BinaryFaultKind::outside_windows)
        std::fputs(kOctalHint, stderr);
    std::fclose(file);
    return result;
}

// A hex file, or an ELF file by its first four bytes whatever its name: 0 or 2.
// Read in binary mode too: the reader takes CR LF, CR and LF as line ends
// itself, and Windows' text mode would end the file at a DOS end-of-file
// byte (0x1A) and drop every record after it without a word. The file is
// opened once: a FIFO gives its bytes only once.
int load_hex_or_elf_item(const char* name)
{
    FILE* file = open_firmware_file(name);
    if (file == nullptr || (file = seekable_if_elf(file)) == nullptr)
        return kResultHexFile;
    // A hex file is read from the same stream (a pipe too).
    const int first = std::fgetc(file);
    if (first != kElfMagic0) {
        if (first != EOF)
            std::ungetc(first, file);
        const long result = load_hex_file(file);
        std::fclose(file);
        return report_hex_result(result);
    }
    std::uint8_t magic[4];
    const std::size_t got = std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(magic, 1, sizeof magic, file) : 0;
    int result;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        result = report_hex_result(-1);
    else if (starts_with_elf_magic(magic, got))
        result = report_elf_result(load_elf_file(file));
    else
        result = report_hex_result(load_hex_file(file));
    std::fclose(file);
    return result;
}

}   // namespace

// One file item: loads it into the memory image with its messages; 0 or 2.
int load_file_item(const char* item)
{
    std::fprintf(stderr, "Loading \"%s\"...", item);
    const char* end = item + std::strlen(item);
    const char* at = std::strrchr(item, '@');
    const char* name_end = at != nullptr && ends_with_bin(item, at) ? at : end;
    const std::uint64_t stored_before = memory_image.stored_count;
    const int result = name_end != end || ends_with_bin(item, end) ? load_binary_item(item, name_end)
                                                                    : load_hex_or_elf_item(item);
    if (result == kResultOk)
        note_loaded_file(item, static_cast<std::size_t>(name_end - item), memory_image.stored_count - stored_before);
    return result;
}
