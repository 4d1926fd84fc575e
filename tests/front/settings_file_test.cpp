// The lines of vantrel.ini, gathered with the arguments: line ends, blank
// lines, the byte-order mark, NUL bytes, the 256-byte store and nine items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "front/items.h"
#include "tests/front/process_items.h"
#include "tests/support/argument_vector.h"
#include "tests/support/case_name.h"

namespace {

// ---------------------------------------------------------------------------
// gather_items

struct GatherCase {
    const char* name;
    std::optional<std::string> settings_file;
    std::vector<std::string> args;
    std::vector<std::string> items;
    std::string surplus = {};   // the item that cannot be taken; empty when there is none
    SurplusKind kind = SurplusKind::none;
};

constexpr SurplusKind kTenth = SurplusKind::tenth_item;
constexpr SurplusKind kCut = SurplusKind::cut_by_store;
constexpr SurplusKind kUnread = SurplusKind::left_unread;
constexpr SurplusKind kNul = SurplusKind::holds_nul;

class GatherItems : public testing::TestWithParam<GatherCase> {};

TEST_P(GatherItems, Items)
{
    const GatherCase& c = GetParam();
    FILE* file = nullptr;
    if (c.settings_file) {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.settings_file->data(), 1, c.settings_file->size(), file);
        std::rewind(file);
    }
    ArgumentVector args = main_arguments(c.args);
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    Surplus surplus;
    const std::size_t count = gather_items(file, args.count(), args.data(), store, items, surplus);
    if (file != nullptr)
        std::fclose(file);

    EXPECT_EQ(surplus.item != nullptr ? surplus.item : "", c.surplus);
    EXPECT_EQ(surplus.kind, c.kind);
    ASSERT_LE(count, kMaxItems);
    EXPECT_EQ(items[count], nullptr);
    std::vector<std::string> got(items, items + count);
    EXPECT_EQ(got, c.items);
    // Lines live in the store; arguments are used where they are.
    for (std::size_t i = 0; i < count; ++i) {
        const bool in_store = items[i] >= store && items[i] < store + sizeof store;
        const bool an_argument =
            std::find(args.data() + 1, args.data() + args.count(), items[i]) != args.data() + args.count();
        EXPECT_TRUE(in_store || an_argument) << "item " << i;
    }
}

const std::string kLine250 = "-" + std::string(249, 'x');

INSTANTIATE_TEST_SUITE_P(
    SettingsFiles, GatherItems,
    testing::Values(
        GatherCase{"NothingAtAll", std::nullopt, {}, {}},
        GatherCase{"ArgumentsOnly", std::nullopt, {"-p3", "app.hex"}, {"-p3", "app.hex"}},
        GatherCase{"EmptyFile", "", {"app.hex"}, {"app.hex"}},
        GatherCase{"LinesThenArguments",
                   "-p3:115200\nboot.hex\n",
                   {"app.hex"},
                   {"-p3:115200", "boot.hex", "app.hex"}},
        GatherCase{"NoFinalLineEnd", "-p3", {}, {"-p3"}},
        GatherCase{"CrLfLineEnds", "-p3\r\n-w1\r\n", {}, {"-p3", "-w1"}},
        GatherCase{"TrailingBlanksRemoved", "-o \t \r\n-w1\x01\n", {}, {"-o", "-w1"}},
        GatherCase{"ArgumentsKeepTheirSpaces", "", {"-o "}, {"-o "}},
        GatherCase{"BlankLineEnds", "-p3\n\n-w1\n", {"a.hex"}, {"-p3", "a.hex"}},
        GatherCase{"CrLfBlankLineEnds", "-p3\r\n\r\n-w1\r\n", {}, {"-p3"}},
        // A CR alone ends a line too, as old Mac editors and some tools
        // write it: otherwise "-v" CR "-e" would be the one item "-v".
        GatherCase{"CrOnlyLineEnds", "-v\r-e\r", {"a.hex"}, {"-v", "-e", "a.hex"}},
        GatherCase{"CrOnlyThenName", "-v\rapp.hex", {}, {"-v", "app.hex"}},
        GatherCase{"CrOnlyAfterPath", "-p/dev/ttyUSB0\r-e\r", {}, {"-p/dev/ttyUSB0", "-e"}},
        GatherCase{"MixedLineEnds", "-p3\r\n-w1\r-o\n-v", {}, {"-p3", "-w1", "-o", "-v"}},
        GatherCase{"CrCrIsABlankLine", "-v\r\r-e\r", {"a.hex"}, {"-v", "a.hex"}},
        GatherCase{"ExactFitThenCrOnlyItem",
                   "-" + std::string(253, 'a') + "\r-o\r",
                   {},
                   {"-" + std::string(253, 'a')},
                   "-o",
                   kUnread},
        GatherCase{"CrPastTheStoreThenItem",
                   "-" + std::string(254, 'a') + "\r-o",
                   {},
                   {"-" + std::string(254, 'a')},
                   "-o",
                   kUnread},
        GatherCase{"CrPastTheStoreThenBlankLine",
                   "-" + std::string(254, 'a') + "\r\r-o",
                   {"a.hex"},
                   {"-" + std::string(254, 'a'), "a.hex"}},
        // A NUL would end the item there and drop the rest of its line: the
        // line is refused, by the text before the NUL.
        GatherCase{"NulInsideLine", std::string("-p3\n-e\0junk\n", 12), {}, {"-p3"}, "-e", kNul},
        GatherCase{"NulAtLineStart", std::string("\0-e\n", 4), {"a.hex"}, {}, "", kNul},
        GatherCase{"Utf16WithoutMark", std::string("-\0e\0\n\0", 6), {}, {}, "-", kNul},
        GatherCase{"NulBelowBlankLine", std::string("-p3\n\n\0\n", 7), {}, {"-p3"}},
        GatherCase{"LeadingSpaceEnds", "-p3\n -w1\n-o\n", {}, {"-p3"}},
        GatherCase{"LeadingTabEnds", "\t-w1\n-o\n", {"a.hex"}, {"a.hex"}},
        // A UTF-8 byte-order mark, as Notepad writes it, is skipped at the
        // start of the file only, and takes no room in the store. The
        // mark's first byte without the rest is above 127: a blank line.
        GatherCase{"ByteOrderMark", "\xEF\xBB\xBF-p3\r\n-w1\r\n", {"a.hex"}, {"-p3", "-w1", "a.hex"}},
        GatherCase{"ByteOrderMarkThenBlankLine", "\xEF\xBB\xBF\r\n-p3\n", {"a.hex"}, {"a.hex"}},
        GatherCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", {"a.hex"}, {"a.hex"}},
        GatherCase{"PartOfAByteOrderMark", "\xEF\xBB-p3\n", {"a.hex"}, {"a.hex"}},
        GatherCase{"ByteOrderMarkOnSecondLine", "-p3\n\xEF\xBB\xBF-w1\n", {"a.hex"}, {"-p3", "a.hex"}},
        GatherCase{"ByteOrderMarkTakesNoStore",
                   "\xEF\xBB\xBF-w" + std::string(253, '0') + "\n",
                   {},
                   {"-w" + std::string(253, '0')}},
        GatherCase{"NotesBelowBlankLine", "-p3\n\n; notes\n-w2\n", {}, {"-p3"}},
        GatherCase{"PrintableLinesAreNames", ";not a note\n# nor this\n", {}, {";not a note", "# nor this"}},
        // Nine items at most, the settings file's first; the tenth is kept
        // aside to be refused by name.
        GatherCase{"NineLinesThenAnArgument",
                   repeat("-o\n", 9),
                   {"-x", "a.hex"},
                   std::vector<std::string>(9, "-o"),
                   "-x",
                   kTenth},
        GatherCase{"NineItemsExactly",
                   repeat("-o\n", 4),
                   {"1", "2", "3", "4", "5"},
                   {"-o", "-o", "-o", "-o", "1", "2", "3", "4", "5"}},
        GatherCase{
            "TenLines", repeat("-o\n", 9) + "-w1\n", {}, std::vector<std::string>(9, "-o"), "-w1", kTenth},
        GatherCase{
            "NineLinesThenBlank", repeat("-o\n", 9) + "\n-w1\n", {}, std::vector<std::string>(9, "-o")},
        GatherCase{"FiveLinesFourArguments",
                   repeat("-l\n", 5),
                   {"1", "2", "3", "4", "5", "6"},
                   {"-l", "-l", "-l", "-l", "-l", "1", "2", "3", "4"},
                   "5",
                   kTenth},
        GatherCase{"TwelveArguments",
                   std::nullopt,
                   {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
                   {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
                   "10",
                   kTenth},
        // The 256-byte store. A line whose text runs past its end is
        // refused by the piece that fits (one character less than the space
        // left), rather than taken as a shorter item: a read count, a speed
        // or a file name cut short is another valid one.
        GatherCase{"LongLineCut",
                   "-p" + std::string(298, '7') + "\n-o\n",
                   {"a.hex"},
                   {},
                   "-p" + std::string(253, '7'),
                   kCut},
        GatherCase{"SecondLineCut",
                   "-" + std::string(199, 'a') + "\n-" + std::string(99, 'b') + "\n-o\n",
                   {},
                   {"-" + std::string(199, 'a')},
                   "-" + std::string(53, 'b'),
                   kCut},
        GatherCase{"ReadCountCut",
                   std::string(237, 'x') + "\n-r0x08000000:0x10000\n",
                   {},
                   {std::string(237, 'x')},
                   "-r0x08000000:0x10",
                   kCut},
        GatherCase{"OneCharacterLeft",
                   "-" + std::string(252, 'a') + "\n-o\n",
                   {},
                   {"-" + std::string(252, 'a')},
                   "-",
                   kCut},
        // Blanks trimmed from a cut piece are not the end of its line.
        GatherCase{"TrimmedPieceContinuesLine", kLine250 + "     -o\n-w1\n", {}, {}, kLine250, kCut},
        // An item line that a full store leaves unread before the first
        // blank line is refused too.
        GatherCase{"ExactFitThenItem",
                   "-" + std::string(253, 'a') + "\n-o\n",
                   {},
                   {"-" + std::string(253, 'a')},
                   "-o",
                   kUnread},
        GatherCase{"FullStoreThenItem",
                   std::string(251, 'x') + "\n-v\n-r0x08000000:16  \n",
                   {},
                   {std::string(251, 'x'), "-v"},
                   "-r0x08000000:16",
                   kUnread},
        GatherCase{"NineItemsFillTheStore",
                   repeat("-o\n", 8) + std::string(231, 'x') + "\n-l\n",
                   {},
                   {"-o", "-o", "-o", "-o", "-o", "-o", "-o", "-o", std::string(231, 'x')},
                   "-l",
                   kTenth},
        // Blanks alone past the end of the store change nothing: they end
        // the item, and a blank line or the end of the file may follow.
        GatherCase{"ExactFitThenBlankLine",
                   "-" + std::string(253, 'a') + "\n\n-o\n",
                   {"a.hex"},
                   {"-" + std::string(253, 'a'), "a.hex"}},
        GatherCase{"ExactFitAtEndOfFile",
                   "-" + std::string(254, 'a'),
                   {"a.hex"},
                   {"-" + std::string(254, 'a'), "a.hex"}},
        GatherCase{
            "LineEndPastTheStore", "-" + std::string(254, 'a') + "\n", {}, {"-" + std::string(254, 'a')}},
        GatherCase{"BlanksPastTheStoreThenBlankLine",
                   kLine250 + std::string(10, ' ') + "\r\n\r\n-o\n",
                   {"a.hex"},
                   {kLine250, "a.hex"}},
        // Trailing blanks take no room in the store, wherever they are cut.
        GatherCase{
            "BlanksPastTheStoreThenItem", kLine250 + std::string(10, ' ') + "\n-o\n", {}, {kLine250, "-o"}},
        GatherCase{"TrailingBlanksTakeNoRoom",
                   "-o" + std::string(300, ' ') + "\r\n-" + std::string(240, 'v') + "\r\n",
                   {"a.hex"},
                   {"-o", "-" + std::string(240, 'v'), "a.hex"}},
        GatherCase{"BlanksPastTheStoreThenLongerItem",
                   kLine250 + std::string(10, ' ') + "\n-" + std::string(10, 'v') + "\n",
                   {},
                   {kLine250},
                   "-vvv",
                   kCut}),
    CaseName());

}   // namespace
