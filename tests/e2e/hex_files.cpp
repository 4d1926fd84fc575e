#include "tests/e2e/hex_files.h"

namespace {

constexpr std::size_t kRecordSize = 32;

// One record's characters, written into a buffer of its own and then
// appended whole. The family matrix's images run to megabytes, and every
// test process builds every case's files, so this stays cheap.
class Record {
public:
    explicit Record(const char* start)
    {
        while (*start != '\0')
            text_[size_++] = *start++;
    }

    void byte(unsigned value)
    {
        constexpr char kDigits[] = "0123456789ABCDEF";
        text_[size_++] = kDigits[(value >> 4) & 0xF];
        text_[size_++] = kDigits[value & 0xF];
    }

    void end_to(std::string& text)
    {
        text_[size_++] = '\n';
        text.append(text_, size_);
    }

private:
    // A start of two characters, a count, four address bytes, 255 data
    // bytes and the checksum, then the line feed.
    char text_[2 + 2 * (1 + 4 + 255 + 1) + 1];
    std::size_t size_ = 0;
};

// ":" count, offset, type, data and the byte that makes the record's sum 0.
void intel_record(std::string& text, unsigned offset, unsigned type, const std::uint8_t* data,
                  std::size_t count)
{
    Record line(":");
    unsigned sum = static_cast<unsigned>(count) + (offset >> 8) + offset + type;
    line.byte(static_cast<unsigned>(count));
    line.byte(offset >> 8);
    line.byte(offset);
    line.byte(type);
    for (std::size_t i = 0; i < count; ++i) {
        line.byte(data[i]);
        sum += data[i];
    }
    line.byte(0x100 - (sum & 0xFF));
    line.end_to(text);
}

}   // namespace

std::string intel_hex(std::uint32_t start, const Bytes& bytes)
{
    std::string text;
    // A record of 32 bytes takes 76 characters, an address record 16.
    text.reserve((bytes.size() / kRecordSize + 2) * 76 + (bytes.size() / 0x10000 + 1) * 16);
    bool page_named = false;
    std::uint32_t page = 0;
    for (std::size_t done = 0; done < bytes.size(); done += kRecordSize) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(done);
        if (!page_named || address >> 16 != page) {
            page = address >> 16;
            page_named = true;
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(page >> 8),
                                           static_cast<std::uint8_t>(page)};
            intel_record(text, 0, 4, upper, 2);
        }
        const std::size_t count = bytes.size() - done < kRecordSize ? bytes.size() - done : kRecordSize;
        intel_record(text, address & 0xFFFF, 0, bytes.data() + done, count);
    }
    intel_record(text, 0, 1, nullptr, 0);
    return text;
}

std::string s3_records(std::uint32_t start, const Bytes& bytes)
{
    std::string text;
    // A record of 32 bytes takes 80 characters.
    text.reserve((bytes.size() / kRecordSize + 2) * 80);
    for (std::size_t done = 0; done < bytes.size(); done += kRecordSize) {
        const std::uint32_t address = start + static_cast<std::uint32_t>(done);
        const std::size_t count = bytes.size() - done < kRecordSize ? bytes.size() - done : kRecordSize;
        Record line("S3");
        // The count covers the four address bytes, the data and the checksum.
        unsigned sum = static_cast<unsigned>(count) + 5;
        line.byte(static_cast<unsigned>(count) + 5);
        for (int shift = 24; shift >= 0; shift -= 8) {
            line.byte(address >> shift);
            sum += (address >> shift) & 0xFF;
        }
        for (std::size_t i = 0; i < count; ++i) {
            line.byte(bytes[done + i]);
            sum += bytes[done + i];
        }
        line.byte(0xFF - (sum & 0xFF));
        line.end_to(text);
    }
    text += "S70500000000FA\n";
    return text;
}

Bytes pattern(std::size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + seed);
    return bytes;
}
