// Throughput of the hex reader and the Intel HEX writer on a full 1 MiB
// flash image, in megabytes (10^6 bytes) of hex text per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/hex_reader.h"
#include "image/hex_writer.h"
#include "image/memory_image.h"

namespace {

constexpr std::uint32_t kImageSize = kFlashSize;

// The same pseudo-random image every run: hex digits of any value, no runs
// that a reader could skip.
const std::vector<std::uint8_t>& image_bytes()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(kImageSize);
        std::mt19937 random(20240917);
        for (std::uint8_t& b : out)
            b = static_cast<std::uint8_t>(random());
        return out;
    }();
    return bytes;
}

void put_hex(std::string& out, std::uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// 16 data bytes per record, as linkers and objcopy write them: about 2.9 MB
// of Intel HEX for 1 MiB.
std::string intel_text()
{
    std::string text;
    const std::vector<std::uint8_t>& bytes = image_bytes();
    for (std::uint32_t offset = 0; offset < kImageSize; offset += 16) {
        const std::uint32_t address = kFlashBase + offset;
        if (offset % 0x10000 == 0) {
            const std::uint32_t page = address >> 16;
            const std::uint8_t sum = static_cast<std::uint8_t>(2 + 4 + (page >> 8) + page);
            text += ":02000004";
            put_hex(text, page, 4);
            put_hex(text, static_cast<std::uint8_t>(0x100 - sum), 2);
            text += '\n';
        }
        std::uint8_t sum = static_cast<std::uint8_t>(16 + (address >> 8) + address);
        text += ':';
        put_hex(text, 16, 2);
        put_hex(text, address & 0xFFFF, 4);
        text += "00";
        for (std::uint32_t i = 0; i < 16; ++i) {
            put_hex(text, bytes[offset + i], 2);
            sum = static_cast<std::uint8_t>(sum + bytes[offset + i]);
        }
        put_hex(text, static_cast<std::uint8_t>(0x100 - sum), 2);
        text += '\n';
    }
    text += ":00000001FF\n";
    return text;
}

// The same image as S3 records of 16 data bytes.
std::string srec_text()
{
    std::string text = "S00600004844521B\n";
    const std::vector<std::uint8_t>& bytes = image_bytes();
    for (std::uint32_t offset = 0; offset < kImageSize; offset += 16) {
        const std::uint32_t address = kFlashBase + offset;
        std::uint8_t sum =
            static_cast<std::uint8_t>(21 + (address >> 24) + (address >> 16) + (address >> 8) + address);
        text += "S3";
        put_hex(text, 21, 2);
        put_hex(text, address, 8);
        for (std::uint32_t i = 0; i < 16; ++i) {
            put_hex(text, bytes[offset + i], 2);
            sum = static_cast<std::uint8_t>(sum + bytes[offset + i]);
        }
        put_hex(text, static_cast<std::uint8_t>(~sum), 2);
        text += '\n';
    }
    text += "S70508000000F2\n";
    return text;
}

// The text in a temporary file, read through stdio as the tool reads a hex file.
void load_text(benchmark::State& state, const std::string& text)
{
    FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        state.SkipWithError("no temporary file");
        return;
    }
    long result = 0;
    for (auto _ : state) {
        std::rewind(file);
        result = load_hex_file(file);
        benchmark::DoNotOptimize(result);
    }
    std::fclose(file);
    const bool whole_image = memory_image.program_range.low == kFlashBase &&
                             memory_image.program_range.high == kFlashBase + kImageSize - 1 &&
                             std::memcmp(memory_image.flash, image_bytes().data(), kImageSize) == 0;
    if (result != 0 || !whole_image)
        state.SkipWithError("the image did not load");
    state.counters["MB"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_load_hex_file_intel(benchmark::State& state)
{
    static const std::string text = intel_text();
    load_text(state, text);
}
BENCHMARK(BM_load_hex_file_intel)->Unit(benchmark::kMillisecond);

void BM_load_hex_file_srec(benchmark::State& state)
{
    static const std::string text = srec_text();
    load_text(state, text);
}
BENCHMARK(BM_load_hex_file_srec)->Unit(benchmark::kMillisecond);

// The read operation's dump of 1 MiB with 32 bytes per record, through a
// stream buffered like the tool's standard output, into /dev/null.
void BM_dump_hex(benchmark::State& state)
{
    static char buffer[1 << 16];
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("no /dev/null");
        return;
    }
    std::setvbuf(sink, buffer, _IOFBF, sizeof buffer);
    const std::vector<std::uint8_t>& bytes = image_bytes();
    for (auto _ : state) {
        dump_hex(sink, bytes.data(), kImageSize, kFlashBase, 32);
        std::fflush(sink);
    }
    std::fclose(sink);
    // /dev/null keeps no count: the size of the same dump in a file.
    FILE* file = std::tmpfile();
    if (file == nullptr) {
        state.SkipWithError("no temporary file");
        return;
    }
    dump_hex(file, bytes.data(), kImageSize, kFlashBase, 32);
    const long text_bytes = std::ftell(file);
    std::fclose(file);
    state.counters["MB"] = benchmark::Counter(static_cast<double>(text_bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
    state.counters["text_MB"] = static_cast<double>(text_bytes) / 1e6;
}
BENCHMARK(BM_dump_hex)->Unit(benchmark::kMillisecond);

}   // namespace
