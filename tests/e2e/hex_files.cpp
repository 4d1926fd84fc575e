#include "tests/e2e/hex_files.h"

#include <cstdio>

namespace {

constexpr std::size_t kRecordSize = 32;

void append_byte(std::string& text, unsigned value)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value & 0xFF);
    text += digits;
}

// ":" count, offset, type, data and the byte that makes the record's sum 0.
std::string intel_record(unsigned offset, unsigned type, const std::uint8_t* data, std::size_t count)
{
    std::string line = ":";
    unsigned sum = static_cast<unsigned>(count) + (offset >> 8) + offset + type;
    append_byte(line, static_cast<unsigned>(count));
    append_byte(line, offset >> 8);
    append_byte(line, offset);
    append_byte(line, type);
    for (std::size_t i = 0; i < count; ++i) {
        append_byte(line, data[i]);
        sum += data[i];
    }
    append_byte(line, 0x100 - (sum & 0xFF));
    return line + "\n";
}

}   // namespace

std::string intel_hex(std::uint32_t start, const Bytes& bytes)
{
    std::string text;
    bool page_named = false;
    std::uint32_t page = 0;
    for (std::size_t done = 0; done < bytes.size(); done += kRecordSize) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(done);
        if (!page_named || address >> 16 != page) {
            page = address >> 16;
            page_named = true;
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(page >> 8),
                                           static_cast<std::uint8_t>(page)};
            text += intel_record(0, 4, upper, 2);
        }
        const std::size_t count = bytes.size() - done < kRecordSize ? bytes.size() - done : kRecordSize;
        text += intel_record(address & 0xFFFF, 0, bytes.data() + done, count);
    }
    return text + intel_record(0, 1, nullptr, 0);
}

std::string s3_records(std::uint32_t start, const Bytes& bytes)
{
    std::string text;
    for (std::size_t done = 0; done < bytes.size(); done += kRecordSize) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(done);
        const std::size_t count = bytes.size() - done < kRecordSize ? bytes.size() - done : kRecordSize;
        std::string line = "S3";
        // The count covers the four address bytes, the data and the checksum.
        unsigned sum = static_cast<unsigned>(count) + 5;
        append_byte(line, static_cast<unsigned>(count) + 5);
        for (int shift = 24; shift >= 0; shift -= 8) {
            append_byte(line, address >> shift);
            sum += (address >> shift) & 0xFF;
        }
        for (std::size_t i = 0; i < count; ++i) {
            append_byte(line, bytes[done + i]);
            sum += bytes[done + i];
        }
        append_byte(line, 0xFF - (sum & 0xFF));
        text += line + "\n";
    }
    return text + "S70500000000FA\n";
}

Bytes pattern(std::size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + seed);
    return bytes;
}
