#include "sim/option_areas.h"

#include <initializer_list>

namespace {

struct Word {
    std::uint32_t offset;
    std::uint32_t value;
};

void put_word(std::vector<std::uint8_t>& area, std::uint32_t offset, std::uint32_t value)
{
    for (std::uint32_t i = 0; i < 4; ++i)
        area[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Little-endian words in an area of erased bytes.
std::vector<std::uint8_t> words(std::uint32_t size, std::initializer_list<Word> list)
{
    std::vector<std::uint8_t> area(size, 0xFF);
    for (const Word& word : list)
        put_word(area, word.offset, word.value);
    return area;
}

// Each 32-bit word followed by its inverse, as the G0 and C0 keep them.
std::vector<std::uint8_t> double_words(std::uint32_t size, std::initializer_list<Word> list)
{
    std::vector<std::uint8_t> area(size, 0xFF);
    for (const Word& word : list) {
        put_word(area, word.offset, word.value);
        put_word(area, word.offset + 4, ~word.value);
    }
    return area;
}

}   // namespace

// 0x1FFFF800: RDP 0xAA, USER 0xFF, Data0 and Data1 0xFF, WRP0-WRP3 0xFF,
// each byte followed by its complement (ST production values 0x00FF55AA,
// 0x00FF00FF).
std::vector<std::uint8_t> f0_option_area()
{
    return words(16, {{0x0, 0x00FF55AA}, {0x4, 0x00FF00FF}, {0x8, 0x00FF00FF}, {0xC, 0x00FF00FF}});
}

// The F1 in the F0's layout, RDP at its level-0 key 0xA5.
std::vector<std::uint8_t> f1_option_area()
{
    return words(16, {{0x0, 0x00FF5AA5}, {0x4, 0x00FF00FF}, {0x8, 0x00FF00FF}, {0xC, 0x00FF00FF}});
}

// 0x1FFFC000: RDP 0xAA in bits 15:8, USER 0xFF (BOR off); 0x1FFFC008: nWRP
// all set. The rest of each double word is reserved.
std::vector<std::uint8_t> f4_option_area()
{
    return words(16, {{0x0, 0xFFFFAAFF}, {0x8, 0xFFFFFFFF}});
}

// The F42x's USER byte has BFB2 (bit 4) clear, its default (RM0090 Table
// 17); the word at 0x1FFFC008: SPRMOD (15) clear, DB1M (14), bits 13:12
// set, nWRP (11:0) all set.
std::vector<std::uint8_t> f42x_single_bank_option_area()
{
    return words(16, {{0x0, 0xFFFFAAEF}, {0x8, 0xFFFF3FFF}});
}
std::vector<std::uint8_t> f42x_dual_bank_option_area()
{
    return words(16, {{0x0, 0xFFFFAAEF}, {0x8, 0xFFFF7FFF}});
}

// 0x1FFF7800: the user word's ST production value 0xDFFFE1AA (nBOOT_SEL,
// nBOOT1 and nBOOT0 set); WRP1A and WRP1B at 0x18 and 0x20, 0x000000FF (no
// area). The G071's own production value is not at hand: RM0454's (G070)
// stands for it.
std::vector<std::uint8_t> g0_option_area()
{
    return double_words(128, {{0x00, 0xDFFFE1AA}, {0x18, 0x000000FF}, {0x20, 0x000000FF}});
}

// 0x1FFF7800: FLASH_OPTR's factory value (bit 20, "X", taken as 0); PCROP,
// WRP and SECR words at their factory values, their "X" bits 0.
std::vector<std::uint8_t> c0_option_area()
{
    return double_words(128, {{0x00, 0x3FEFFEAA},
                              {0x08, 0x000001FF},
                              {0x10, 0x00000000},
                              {0x18, 0x0000007F},
                              {0x20, 0x0000007F},
                              {0x28, 0x000001FF},
                              {0x30, 0x00000000},
                              {0x70, 0x00000000}});
}

// The G47x/48x (category 3), RM0440 §3.4.1's ST production values, each
// word followed by its inverse: bank 1's area from 0x1FFF7800 (the user
// word, PCROP1, WRP1A/1B, the securable area), then bank 2's from
// 0x1FFFF800 (its first word unused).
std::vector<std::uint8_t> g4_dual_bank_option_areas()
{
    std::vector<std::uint8_t> areas = double_words(48, {{0x00, 0xFFEFF8AA},
                                                        {0x08, 0xFFFFFFFF},
                                                        {0x10, 0x00FF0000},
                                                        {0x18, 0xFF00FFFF},
                                                        {0x20, 0xFF00FFFF},
                                                        {0x28, 0xFF00FF00}});
    const std::vector<std::uint8_t> bank2 = double_words(
        48,
        {{0x08, 0xFFFFFFFF}, {0x10, 0x00FF0000}, {0x18, 0xFF00FFFF}, {0x20, 0xFF00FFFF}, {0x28, 0xFF00FF00}});
    areas.insert(areas.end(), bank2.begin(), bank2.end());
    return areas;
}
