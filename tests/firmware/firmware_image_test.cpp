// The image loaded from each ELF fixture is the one loaded from objcopy's
// Intel HEX of it, and a raw binary's the one of the hex at its address:
// flash, option bytes, loaded ranges and dropped ranges alike.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image/binary_reader.h"
#include "image/elf_reader.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "tests/support/program_state.h"

namespace {

const std::string kFixtures = VANTREL_FIXTURES;

// The image after loading path with load: ELF, hex or binary.
template <class Load>
MemoryImage image_of(const std::string& path, const char* mode, Load load)
{
    reset_program_state();
    FILE* file = std::fopen(path.c_str(), mode);
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        load(file);
        std::fclose(file);
    }
    return memory_image;
}

MemoryImage elf_image(const std::string& name)
{
    return image_of(kFixtures + "/" + name, "rb",
                    [](FILE* f) { EXPECT_EQ(load_elf_file(f).kind, ElfFaultKind::none); });
}

MemoryImage hex_image(const std::string& name)
{
    return image_of(kFixtures + "/" + name, "r", [](FILE* f) { EXPECT_EQ(load_hex_file(f), 0); });
}

MemoryImage binary_image(const std::string& name, std::uint32_t address)
{
    return image_of(kFixtures + "/" + name, "rb", [address](FILE* f) {
        EXPECT_EQ(load_binary_file(f, address).kind, BinaryFaultKind::none);
    });
}

void expect_same_range(const AddressRange& actual, const AddressRange& expected, const char* what)
{
    EXPECT_EQ(actual.low, expected.low) << what;
    EXPECT_EQ(actual.high, expected.high) << what;
}

void expect_same_image(const MemoryImage& actual, const MemoryImage& expected)
{
    for (std::uint32_t i = 0; i < kFlashSize; ++i)
        if (actual.flash[i] != expected.flash[i]) {
            ADD_FAILURE() << "flash differs first at 0x" << std::hex << kFlashBase + i;
            break;
        }
    EXPECT_EQ(std::memcmp(actual.loaded, expected.loaded, sizeof actual.loaded), 0) << "loaded bytes differ";
    EXPECT_EQ(std::memcmp(actual.option_block, expected.option_block, kOptionBlockSize), 0);
    expect_same_range(actual.program_range, expected.program_range, "program range");
    expect_same_range(actual.option_range, expected.option_range, "option range");
    expect_same_range(actual.beyond_flash, expected.beyond_flash, "beyond flash");
    ASSERT_EQ(actual.dropped.count, expected.dropped.count);
    for (std::size_t i = 0; i < actual.dropped.count; ++i)
        expect_same_range(actual.dropped.ranges[i], expected.dropped.ranges[i], "dropped range");
    EXPECT_EQ(actual.dropped.more, expected.dropped.more);
}

TEST(ElfAsObjcopyHex, Blink)
{
    const MemoryImage elf = elf_image("blink.elf");
    expect_same_image(elf, hex_image("blink.hex"));
    EXPECT_EQ(elf.program_range.low, kFlashBase);
}

// Padding inside a segment, .data behind the code, .bss, a section in RAM
// and option bytes: the same bytes where the hex has them, and nothing else.
TEST(ElfAsObjcopyHex, Layout)
{
    const MemoryImage elf = elf_image("layout.elf");
    expect_same_image(elf, hex_image("layout.hex"));
    EXPECT_EQ(elf.program_range.low, kFlashBase);
    EXPECT_EQ(elf.option_range.low, 0x1FFFF800u);
    ASSERT_EQ(elf.dropped.count, 1u);   // the section linked for RAM
    EXPECT_EQ(elf.dropped.ranges[0].low, 0x2000001Cu);
}

TEST(BinaryAsObjcopyHex, AtTheFlashBase)
{
    expect_same_image(binary_image("blink.bin", kFlashBase), hex_image("blink.hex"));
}

TEST(BinaryAsObjcopyHex, InTheOptionBytes)
{
    const MemoryImage binary = binary_image("layout_options.bin", 0x1FFFF800);
    const MemoryImage hex = hex_image("layout.hex");
    expect_same_range(binary.option_range, hex.option_range, "option range");
    EXPECT_EQ(std::memcmp(binary.option_block, hex.option_block, kOptionBlockSize), 0);
    EXPECT_EQ(binary.program_range.high, 0u);
}

}   // namespace
