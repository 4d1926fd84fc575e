#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/elf_reader.h"
#include "image/memory_image.h"
#include "tests/support/case_name.h"
#include "tests/support/elf_builder.h"
#include "tests/support/program_state.h"
#include "tests/support/scratch_dir.h"

namespace {

ElfFault load_elf_text(const std::string& bytes)
{
    FILE* stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (stream == nullptr)
        return {.kind = ElfFaultKind::read_error};
    const ElfFault fault = load_elf_file(stream);
    std::fclose(stream);
    return fault;
}

// The body of small_program() from offset on.
std::string body(std::size_t offset, std::size_t count)
{
    return small_program().body.substr(offset, count);
}

struct ElfCase {
    const char* name;
    ElfShape shape;
    ElfFaultKind fault = ElfFaultKind::none;
    // What the image's flash holds afterwards: runs of bytes by address;
    // every other byte stays 0.
    std::vector<std::pair<std::uint32_t, std::string>> flash = {};
    AddressRange program = {};
};

class ElfLoad : public testing::TestWithParam<ElfCase> {
protected:
    void SetUp() override { reset_program_state(); }
};

TEST_P(ElfLoad, StoresWhatObjcopyWritesOrRefuses)
{
    const ElfCase& c = GetParam();
    EXPECT_EQ(load_elf_text(build_elf(c.shape)).kind, c.fault);
    if (c.fault != ElfFaultKind::none)
        return;
    static std::uint8_t expected[kFlashSize];
    std::memset(expected, 0, sizeof expected);
    for (const auto& [address, bytes] : c.flash)
        std::memcpy(expected + (address - kFlashBase), bytes.data(), bytes.size());
    EXPECT_EQ(std::memcmp(memory_image.flash, expected, kFlashSize), 0);
    EXPECT_EQ(memory_image.program_range.low, c.program.low);
    EXPECT_EQ(memory_image.program_range.high, c.program.high);
}

// A loadable segment of size file bytes from the body's offset, as large in memory.
ElfSegment segment(std::uint32_t body_offset, std::uint32_t physical, std::uint32_t virtual_address,
                   std::uint32_t size)
{
    return {.offset = kElfBodyOffset + body_offset,
            .virtual_address = virtual_address,
            .physical_address = physical,
            .file_size = size,
            .memory_size = size};
}

ElfShape with(void (*change)(ElfShape&))
{
    ElfShape shape = small_program();
    change(shape);
    return shape;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ElfLoad,
    testing::Values(
        ElfCase{"OneSection",
                small_program(),
                ElfFaultKind::none,
                {{0x08000000, body(0, 32)}},
                {0x08000000, 0x0800001F}},
        // .data: linked for RAM, its initial values stored in flash behind the code.
        ElfCase{"SectionAtThePhysicalAddress",
                with([](ElfShape& s) {
                    s.segments[0] = {.virtual_address = 0x20000000,
                                     .physical_address = 0x08000400,
                                     .file_size = 32,
                                     .memory_size = 32};
                    s.sections[0] = {.type = 1, .flags = 0x3, .address = 0x20000000, .size = 32};
                }),
                ElfFaultKind::none,
                {{0x08000400, body(0, 32)}},
                {0x08000400, 0x0800041F}},
        // Alignment padding between two sections of one segment stays erased, as in the hex.
        ElfCase{"PaddingBetweenSectionsNotLoaded",
                with([](ElfShape& s) {
                    s.sections = {{.address = 0x08000000, .size = 8},
                                  {.address = 0x08000018, .offset = kElfBodyOffset + 0x18, .size = 8}};
                }),
                ElfFaultKind::none,
                {{0x08000000, body(0, 8)}, {0x08000018, body(0x18, 8)}},
                {0x08000000, 0x0800001F}},
        // .bss takes memory, not file bytes; a debug section is not allocated;
        // a stack segment has no file bytes and may point anywhere.
        ElfCase{"BssDebugAndStackNotLoaded",
                with([](ElfShape& s) {
                    s.segments[0].file_size = 16;
                    s.segments[0].memory_size = 64;
                    s.segments.push_back({.offset = 0xFFFFFF00,
                                          .virtual_address = 0x20004000,
                                          .physical_address = 0x20004000,
                                          .memory_size = 0x400});
                    s.sections = {
                        {.address = 0x08000000, .size = 16},
                        {.type = 8,
                         .flags = 0x3,
                         .address = 0x08000010,
                         .offset = kElfBodyOffset + 16,
                         .size = 48},
                        {.type = 1, .flags = 0, .address = 0, .offset = kElfBodyOffset + 16, .size = 16}};
                }),
                ElfFaultKind::none,
                {{0x08000000, body(0, 16)}},
                {0x08000000, 0x0800000F}},
        // Outside every segment a section goes where it is linked.
        ElfCase{"SectionOutsideEverySegment",
                with([](ElfShape& s) {
                    s.segments.clear();
                    s.sections[0].address = 0x08002000;
                }),
                ElfFaultKind::none,
                {{0x08002000, body(0, 32)}},
                {0x08002000, 0x0800201F}},
        // Without section headers the segments are what there is, whole.
        ElfCase{"NoSectionHeaders",
                with([](ElfShape& s) {
                    s.sections.clear();
                    s.segments[0].physical_address = 0x08000100;
                }),
                ElfFaultKind::none,
                {{0x08000100, body(0, 32)}},
                {0x08000100, 0x0800011F}},
        ElfCase{"NotArm", with([](ElfShape& s) { s.machine = 3; }), ElfFaultKind::not_arm},
        ElfCase{"ObjectFile", with([](ElfShape& s) { s.type = 1; }), ElfFaultKind::not_executable},
        ElfCase{"SegmentWrapsPast4GiB", with([](ElfShape& s) {
                    s.segments[0].physical_address = 0xFFFFFFF0;
                    s.sections.clear();
                }),
                ElfFaultKind::segment_wraps},
        ElfCase{"SectionWrapsPast4GiB", with([](ElfShape& s) {
                    s.segments.clear();
                    s.sections[0].address = 0xFFFFFFF0;
                }),
                ElfFaultKind::section_wraps},
        ElfCase{"SectionPastTheFile", with([](ElfShape& s) { s.sections[0].size = 0x10000; }),
                ElfFaultKind::section_outside_file},
        ElfCase{"TooManySegments", with([](ElfShape& s) {
                    for (std::uint32_t i = 1; i <= kMaxLoadSegments; ++i) {
                        s.segments.push_back(s.segments[0]);
                        s.segments.back().physical_address += i * 0x100;
                    }
                }),
                ElfFaultKind::too_many_segments},
        ElfCase{"MoreFileBytesThanMemory", with([](ElfShape& s) { s.segments[0].memory_size = 16; }),
                ElfFaultKind::segment_file_size},
        // Two segments whose file bytes load at one address: the later
        // would overwrite the other in silence.
        ElfCase{"SegmentsOverlap", with([](ElfShape& s) {
                    s.segments[0].file_size = s.segments[0].memory_size = 16;
                    s.segments.push_back(segment(16, 0x0800000F, 0x2000000F, 16));
                    s.sections.clear();
                }),
                ElfFaultKind::segments_overlap},
        ElfCase{"SegmentInsideAnother", with([](ElfShape& s) {
                    s.segments.insert(s.segments.begin(), segment(8, 0x08000008, 0x08000008, 4));
                }),
                ElfFaultKind::segments_overlap},
        // Side by side, or sharing only addresses that take no file bytes
        // (.bss after .data, overlays linked for one RAM address), they load.
        ElfCase{"SegmentsSideBySide",
                with([](ElfShape& s) {
                    s.segments[0].file_size = 16;
                    s.segments[0].memory_size = 0x100;   // .bss after the first 16 bytes
                    s.segments.push_back(segment(16, 0x08000010, 0x08000010, 16));
                    s.sections.clear();
                }),
                ElfFaultKind::none,
                {{0x08000000, body(0, 32)}},
                {0x08000000, 0x0800001F}},
        ElfCase{"OverlaysAtOneRamAddress",
                with([](ElfShape& s) {
                    s.segments = {segment(0, 0x08000000, 0x20000000, 16),
                                  segment(16, 0x08000010, 0x20000000, 16)};
                    s.sections.clear();
                }),
                ElfFaultKind::none,
                {{0x08000000, body(0, 32)}},
                {0x08000000, 0x0800001F}}),
    CaseName());

class ElfFaultFixture : public testing::TestWithParam<std::pair<const char*, ElfFaultKind>> {
protected:
    void SetUp() override { reset_program_state(); }
};

// The committed fixtures are the generator's, byte for byte, and each shows its fault.
TEST_P(ElfFaultFixture, GeneratedAndRefused)
{
    const auto& [file_name, kind] = GetParam();
    const std::string committed = file_text(std::string(VANTREL_SOURCE_DIR "/tests/image/elf/") + file_name);
    ASSERT_FALSE(committed.empty()) << file_name;
    bool generated = false;
    for (const ElfFixture& fixture : elf_fault_fixtures())
        if (fixture.file_name == std::string(file_name)) {
            EXPECT_EQ(committed, fixture.bytes) << file_name << " differs from what make_elf_faults writes";
            generated = true;
        }
    EXPECT_TRUE(generated) << file_name;
    EXPECT_EQ(load_elf_text(committed).kind, kind);
    EXPECT_EQ(memory_image.program_range.high, 0u);
}

INSTANTIATE_TEST_SUITE_P(Committed, ElfFaultFixture,
                         testing::Values(std::pair{"truncated.elf", ElfFaultKind::short_program_headers},
                                         std::pair{"elf64.elf", ElfFaultKind::not_32_bit},
                                         std::pair{"big_endian.elf", ElfFaultKind::not_little_endian},
                                         std::pair{"segment_past_file.elf",
                                                   ElfFaultKind::segment_outside_file}));

// The header cut at every length: each gives a fault, none a crash.
TEST(ElfHeader, EveryTruncationRefused)
{
    const std::string whole = build_elf(small_program());
    for (std::size_t length = 4; length < whole.size(); ++length) {
        reset_program_state();
        const ElfFaultKind kind = load_elf_text(whole.substr(0, length)).kind;
        EXPECT_NE(kind, ElfFaultKind::none) << length;
        EXPECT_NE(kind, ElfFaultKind::read_error) << length;
    }
}

TEST(ElfHeader, ExtendedSectionCountRefused)
{
    reset_program_state();
    std::string bytes = build_elf(small_program());
    bytes[48] = bytes[49] = 0;   // e_shnum 0 with a section table: the count lies in section 0
    EXPECT_EQ(load_elf_text(bytes).kind, ElfFaultKind::extended_numbering);
}

}   // namespace
