// The option field table: every entry names a part of the parts table and
// lies inside its option area; the fields decode from each family's factory
// bytes as its reference manual gives them; a change keeps the complements
// and every other bit; the boot pattern tells which changes lose the boot
// loader.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chip/option_fields.h"
#include "chip/parts.h"
#include "tests/support/case_name.h"

namespace {

std::vector<std::uint8_t> area_of(std::initializer_list<std::uint32_t> words)
{
    std::vector<std::uint8_t> area;
    for (const std::uint32_t word : words)
        for (unsigned i = 0; i < 4; ++i)
            area.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    area.resize(256, 0xFF);
    return area;
}

TEST(OptionFieldTable, EveryEntryLiesInItsPartsOptionArea)
{
    for (std::size_t i = 0; i < option_layout_count(); ++i) {
        const OptionLayout& layout = option_layout_at(i);
        const Part* part = find_part(layout.product_id);
        ASSERT_NE(part, nullptr) << std::hex << layout.product_id;
        EXPECT_EQ(find_option_layout(layout.product_id), &layout) << "listed twice: " << part->name;
        EXPECT_LE(option_span(layout), part->option_size) << part->name;
        EXPECT_NE(find_option_field(layout, "RDP"), nullptr) << part->name;
        for (std::uint8_t f = 0; f < layout.field_count; ++f) {
            const OptionField& field = layout.fields[f];
            EXPECT_EQ(find_option_field(layout, field.name), &field) << part->name << " " << field.name;
            EXPECT_LE(field.bit + field.width, 32) << part->name << " " << field.name;
            EXPECT_EQ(field.offset % 4, 0) << part->name << " " << field.name;
        }
    }
}

struct DecodeCase {
    const char* name;
    std::uint16_t product_id;
    std::vector<std::uint8_t> area;
    // The listed fields, in the table's order, as -i would name them.
    std::string expected;
    unsigned rdp_level;
    BootChoice boot;
};

std::string listed(const OptionLayout& layout, const std::uint8_t* area)
{
    std::string text;
    for (std::uint8_t i = 0; i < layout.field_count; ++i) {
        const OptionField& field = layout.fields[i];
        if (!field.listed)
            continue;
        if (!text.empty())
            text += ' ';
        text += field.name;
        text += '=';
        text += std::to_string(option_field_value(field, area));
    }
    return text;
}

class OptionDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(OptionDecode, FieldsAsTheManualGivesThem)
{
    const DecodeCase& c = GetParam();
    const OptionLayout* layout = find_option_layout(c.product_id);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(listed(*layout, c.area.data()), c.expected);
    EXPECT_EQ(rdp_level(*layout, c.area.data()), c.rdp_level);
    EXPECT_EQ(boot_choice(*layout, c.area.data()), c.boot);
}

// Each family's factory values (the words of the manuals' tables), and a
// change of one each from them.
INSTANTIATE_TEST_SUITE_P(
    Families, OptionDecode,
    testing::Values(
        // RM0091 Table 12: 0x00FF55AA; the F0 at large lacks BOOT_SEL and nBOOT0.
        DecodeCase{
            "F0_factory", 0x440, area_of({0x00FF55AA, 0x00FF00FF}),
            "RDP=170 WDG_SW=1 nRST_STOP=1 nRST_STDBY=1 nBOOT1=1 VDDA_MONITOR=1 RAM_PARITY_CHECK=1 Data0=255 "
            "Data1=255",
            0, BootChoice::by_pin},
        DecodeCase{
            "F0_nBOOT1_clear", 0x442, area_of({0x00EF55AA, 0x00FF00FF}),
            "RDP=170 WDG_SW=1 nRST_STOP=1 nRST_STDBY=1 nBOOT1=0 VDDA_MONITOR=1 RAM_PARITY_CHECK=1 Data0=255 "
            "Data1=255",
            0, BootChoice::pin_to_sram},
        // The F3 at the F0's places, SRAM_PE at bit 22; the F37x's SDADC12_VDD_MONITOR.
        DecodeCase{
            "F3_sram_pe_clear", 0x422, area_of({0x00BF55AA}),
            "RDP=170 WDG_SW=1 nRST_STOP=1 nRST_STDBY=1 nBOOT1=1 VDDA_MONITOR=1 SRAM_PE=0 Data0=255 Data1=255",
            0, BootChoice::by_pin},
        DecodeCase{
            "F37x", 0x432, area_of({0x007F55AA}),
            "RDP=170 WDG_SW=1 nRST_STOP=1 nRST_STDBY=1 nBOOT1=1 VDDA_MONITOR=1 SRAM_PE=1 Data0=255 Data1=255 "
            "SDADC12_VDD_MONITOR=0",
            0, BootChoice::by_pin},
        // The F1's level 0 is 0xA5 and it has no level 2.
        DecodeCase{"F1_level0", 0x410, area_of({0x00FF5AA5, 0x34CB12ED}),
                   "RDP=165 IWDG_SW=1 nRST_STOP=1 nRST_STDBY=1 Data0=237 Data1=203", 0, BootChoice::by_pin},
        DecodeCase{"F1_cc_is_level1", 0x414, area_of({0x00FE33CC}),
                   "RDP=204 IWDG_SW=0 nRST_STOP=1 nRST_STDBY=1 "
                   "Data0=255 Data1=255",
                   1, BootChoice::by_pin},
        DecodeCase{"F1_XL_BFB2", 0x430, area_of({0x00F75AA5}),
                   "RDP=165 IWDG_SW=1 nRST_STOP=1 nRST_STDBY=1 Data0=255 Data1=255 BFB2=0", 0,
                   BootChoice::by_pin},
        // RM0090 Table 16: RDP in bits 15:8, USER in 7:0.
        DecodeCase{"F4_factory", 0x413, area_of({0xFFFFAAFF}),
                   "RDP=170 nRST_STDBY=1 nRST_STOP=1 WDG_SW=1 BOR_LEV=3", 0, BootChoice::by_pin},
        DecodeCase{"F4_level2_bor1", 0x413, area_of({0xFFFFCCDB}),
                   "RDP=204 nRST_STDBY=1 nRST_STOP=1 WDG_SW=0 BOR_LEV=2", 2, BootChoice::by_pin},
        DecodeCase{"F42x_DB1M", 0x419, area_of({0xFFFFAAFF, 0, 0xFFFF7FFF}),
                   "RDP=170 nRST_STDBY=1 nRST_STOP=1 WDG_SW=1 BOR_LEV=3 BFB2=1 DB1M=1", 0,
                   BootChoice::by_pin},
        // RM0454: 0xDFFFE1AA, nBOOT_SEL set: the pin is ignored.
        DecodeCase{"G0_factory", 0x460, area_of({0xDFFFE1AA, 0x20001E55}),
                   "RDP=170 nRST_STOP=1 nRST_STDBY=1 IWDG_SW=1 IWDG_STOP=1 IWDG_STDBY=1 WWDG_SW=1 "
                   "RAM_PARITY_CHECK=1 nBOOT_SEL=1 nBOOT1=1 nBOOT0=1",
                   0, BootChoice::pin_ignored_flash},
        DecodeCase{"G0_pin_back", 0x466, area_of({0xDEFFE1AA, 0x21001E55}),
                   "RDP=170 nRST_STOP=1 nRST_STDBY=1 IWDG_SW=1 IWDG_STOP=1 IWDG_STDBY=1 WWDG_SW=1 "
                   "RAM_PARITY_CHECK=1 nBOOT_SEL=0 nBOOT1=1 nBOOT0=1",
                   0, BootChoice::by_pin},
        DecodeCase{"G0_nBOOT0_clear", 0x456, area_of({0xDBFFE1AA}),
                   "RDP=170 nRST_STOP=1 nRST_STDBY=1 IWDG_SW=1 IWDG_STOP=1 IWDG_STDBY=1 WWDG_SW=1 "
                   "RAM_PARITY_CHECK=1 nBOOT_SEL=1 nBOOT1=1 nBOOT0=0",
                   0, BootChoice::pin_ignored_loader},
        DecodeCase{
            "G0B1_banks", 0x467, area_of({0xDFDFE1AA}),
            "RDP=170 nRST_STOP=1 nRST_STDBY=1 IWDG_SW=1 IWDG_STOP=1 IWDG_STDBY=1 WWDG_SW=1 nSWAP_BANK=1 "
            "DUAL_BANK=0 RAM_PARITY_CHECK=1 nBOOT_SEL=1 nBOOT1=1 nBOOT0=1",
            0, BootChoice::pin_ignored_flash},
        // RM0490 Table 18's factory value, bit 20 taken as 0.
        DecodeCase{
            "C0_factory", 0x443, area_of({0x3FEFFEAA}),
            "RDP=170 BOR_EN=0 BORR_LEV=3 BORF_LEV=3 NRST_STOP=1 NRST_STDBY=1 NRST_SHDW=1 IWDG_SW=1 "
            "IWDG_STOP=1 IWDG_STDBY=1 WWDG_SW=1 HSE_NOT_REMAPPED=1 RAM_PARITY_CHECK=1 SECURE_MUXING_EN=1 "
            "NBOOT_SEL=1 NBOOT1=1 NBOOT0=1 NRST_MODE=3 IRHEN=1",
            0, BootChoice::pin_ignored_flash},
        DecodeCase{
            "C0_level1_gpio_reset", 0x453, area_of({0x36EFFE00}),
            "RDP=0 BOR_EN=0 BORR_LEV=3 BORF_LEV=3 NRST_STOP=1 NRST_STDBY=1 NRST_SHDW=1 IWDG_SW=1 "
            "IWDG_STOP=1 IWDG_STDBY=1 WWDG_SW=1 HSE_NOT_REMAPPED=1 RAM_PARITY_CHECK=1 SECURE_MUXING_EN=1 "
            "NBOOT_SEL=0 NBOOT1=1 NBOOT0=1 NRST_MODE=2 IRHEN=1",
            1, BootChoice::by_pin},
        // RM0440's category 3 production value 0xFFEFF8AA: BFB2 clear, DBANK set.
        DecodeCase{
            "G4_factory", 0x469, area_of({0xFFEFF8AA}),
            "RDP=170 BOR_LEV=0 nRST_STOP=1 nRST_STDBY=1 nRST_SHDW=1 IWDG_SW=1 IWDG_STOP=1 IWDG_STDBY=1 "
            "WWDG_SW=1 BFB2=0 DBANK=1 nBOOT1=1 SRAM_PE=1 CCMSRAM_RST=1 nSWBOOT0=1 nBOOT0=1 NRST_MODE=3 "
            "IRH_EN=1",
            0, BootChoice::by_pin}),
    CaseName());

// Where no document at hand gives a table, there is none to print.
TEST(OptionFieldTable, PartsWithoutADocumentHaveNone)
{
    for (const std::uint16_t id : {0x411, 0x451, 0x468, 0x415, 0x450, 0x447, 0x495, 0x423})
        EXPECT_EQ(find_option_layout(id), nullptr) << std::hex << id;
}

// 0x460 covers the G070 (RM0454) and the G071/G081 (RM0444): the bits that
// are reserved on the G070 are not offered.
TEST(OptionFieldTable, SharedProductIdOffersOnlySharedFields)
{
    const OptionLayout* layout = find_option_layout(0x460);
    ASSERT_NE(layout, nullptr);
    for (const char* name :
         {"BOR_EN", "BORR_LEV", "BORF_LEV", "nRST_SHDW", "NRST_MODE", "IRHEN", "DUAL_BANK"})
        EXPECT_EQ(find_option_field(*layout, name), nullptr) << name;
    EXPECT_NE(find_option_field(*layout, "nboot_sel"), nullptr) << "names match without regard to case";
}

struct ChangeCase {
    const char* name;
    std::uint16_t product_id;
    std::vector<std::uint8_t> before;
    const char* field;
    std::uint32_t value;
    std::vector<std::uint8_t> after;   // the first bytes of the area after the change
};

class OptionChangeBits : public testing::TestWithParam<ChangeCase> {};

// Only the field's bits and their complement change.
TEST_P(OptionChangeBits, OnlyTheFieldAndItsComplement)
{
    const ChangeCase& c = GetParam();
    const OptionLayout* layout = find_option_layout(c.product_id);
    ASSERT_NE(layout, nullptr);
    const OptionField* field = find_option_field(*layout, c.field);
    ASSERT_NE(field, nullptr);
    std::vector<std::uint8_t> area = c.before;
    ASSERT_TRUE(option_complement_matches(*layout, *field, area.data()));
    set_option_field(*layout, *field, area.data(), c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin(), area.begin() + static_cast<long>(c.after.size())),
              c.after);
    EXPECT_EQ(
        std::vector<std::uint8_t>(area.begin() + static_cast<long>(c.after.size()), area.end()),
        std::vector<std::uint8_t>(c.before.begin() + static_cast<long>(c.after.size()), c.before.end()));
    EXPECT_EQ(option_field_value(*field, area.data()), c.value);
    EXPECT_TRUE(option_complement_matches(*layout, *field, area.data()));
}

INSTANTIATE_TEST_SUITE_P(
    Families, OptionChangeBits,
    testing::Values(ChangeCase{"G0_nBOOT_SEL", 0x460, area_of({0xDFFFE1AA, 0x20001E55}), "nBOOT_SEL", 0,
                               area_of({0xDEFFE1AA, 0x21001E55, 0xFFFFFFFF})},
                    ChangeCase{"C0_NRST_MODE", 0x443, area_of({0x3FEFFEAA, 0xC0100155}), "nrst_mode", 1,
                               area_of({0x2FEFFEAA, 0xD0100155, 0xFFFFFFFF})},
                    ChangeCase{"F0_Data1", 0x440, area_of({0x00FF55AA, 0x00FF00FF}), "Data1", 0x12,
                               area_of({0x00FF55AA, 0xED1200FF, 0xFFFFFFFF})},
                    ChangeCase{"F1_nRST_STOP", 0x410, area_of({0x00FF5AA5}), "nRST_STOP", 0,
                               area_of({0x02FD5AA5, 0xFFFFFFFF})},
                    ChangeCase{"F4_WDG_SW", 0x413, area_of({0x5500AAFF}), "WDG_SW", 0,
                               area_of({0x5500AADF, 0xFFFFFFFF})}),
    CaseName());

TEST(OptionComplements, AMismatchIsSeenInTheFieldsWord)
{
    const OptionLayout* g0 = find_option_layout(0x460);
    ASSERT_NE(g0, nullptr);
    std::vector<std::uint8_t> area = area_of({0xDFFFE1AA, 0x21001E55});   // nBOOT_SEL's complement wrong
    EXPECT_FALSE(option_complement_matches(*g0, *find_option_field(*g0, "nBOOT_SEL"), area.data()));
    EXPECT_TRUE(option_complement_matches(*g0, *find_option_field(*g0, "nBOOT1"), area.data()));
    const OptionLayout* f1 = find_option_layout(0x410);
    ASSERT_NE(f1, nullptr);
    area = area_of({0x01FF5AA5});   // USER's complement has bit 0 set
    EXPECT_FALSE(option_complement_matches(*f1, *find_option_field(*f1, "IWDG_SW"), area.data()));
    EXPECT_TRUE(option_complement_matches(*f1, *find_option_field(*f1, "nRST_STOP"), area.data()));
    EXPECT_TRUE(option_complement_matches(*f1, *find_option_field(*f1, "RDP"), area.data()));
}

}   // namespace
