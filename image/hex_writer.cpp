#include "image/hex_writer.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* put_byte(char* out, std::uint8_t value)
{
    out[0] = kHexDigits[value >> 4];
    out[1] = kHexDigits[value & 0x0F];
    return out + 2;
}

}   // namespace

void write_hex_record(FILE* stream, const std::uint8_t* data, std::uint16_t offset, std::uint8_t count,
                      std::uint8_t type)
{
    // The whole line is formed first and written at once: a 1 MiB dump is
    // some 33,000 records, and one call per record keeps stdio out of the way.
    char line[1 + 2 * (4 + 255 + 1) + 1];
    const std::uint8_t head[] = {count, static_cast<std::uint8_t>(offset >> 8),
                                 static_cast<std::uint8_t>(offset & 0xFF), type};
    std::uint8_t sum = 0;
    char* out = line;
    *out++ = ':';
    for (std::uint8_t b : head) {
        out = put_byte(out, b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    for (unsigned i = 0; i < count; ++i) {
        out = put_byte(out, data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    out = put_byte(out, static_cast<std::uint8_t>(0x100 - sum));
    *out++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(out - line), stream);
}

void dump_hex(FILE* stream, const std::uint8_t* data, std::uint32_t count, std::uint32_t start,
              std::uint32_t record_size)
{
    std::uint32_t address = start;
    bool page_named = false;
    std::uint32_t named_page = 0;
    while (count > 0) {
        const std::uint32_t page = address >> 16;
        if (!page_named || page != named_page) {
            const std::uint8_t upper[] = {static_cast<std::uint8_t>(address >> 24),
                                          static_cast<std::uint8_t>(address >> 16)};
            write_hex_record(stream, upper, 0, 2, 4);
            page_named = true;
            named_page = page;
        }
        const std::uint32_t n = count < record_size ? count : record_size;
        write_hex_record(stream, data, static_cast<std::uint16_t>(address & 0xFFFF),
                         static_cast<std::uint8_t>(n), 0);
        address += n;
        data += n;
        count -= n;
    }
    write_hex_record(stream, nullptr, 0, 0, 1);
}
