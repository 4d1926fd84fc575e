#include "front/items.h"

#include <cstring>

#include "common/result.h"
#include "front/combinations.h"
#include "front/firmware_files.h"
#include "front/options.h"
#include "front/settings_file.h"

namespace {

// Dropping it would write a partial image and call that a success: 0, or 1
// after the line that names it.
int refuse_surplus(const Surplus& surplus)
{
    switch (surplus.kind) {
    case SurplusKind::none:
        break;
    case SurplusKind::tenth_item:
        std::fprintf(stderr, "Too many items: \"%s\" is the tenth, and at most nine are taken.\n",
                     surplus.item);
        return kResultBadOption;
    case SurplusKind::cut_by_store:
        std::fprintf(stderr, "The items in %s may take at most %u bytes, and \"%s...\" runs past them.\n",
                     kSettingsFileName, static_cast<unsigned>(kSettingsStoreSize), surplus.item);
        return kResultBadOption;
    case SurplusKind::left_unread:
        std::fprintf(stderr, "The items in %s may take at most %u bytes, and \"%s\" lies beyond them.\n",
                     kSettingsFileName, static_cast<unsigned>(kSettingsStoreSize), surplus.item);
        return kResultBadOption;
    case SurplusKind::holds_nul:
        std::fprintf(stderr, "Line %u of %s holds a NUL byte after \"%s\": the file must be plain text.\n",
                     surplus.line_number, kSettingsFileName, surplus.item);
        return kResultBadOption;
    }
    return kResultOk;
}

// A line where the settings file's items ended as no writer meant them to.
void note_settings_stop(const Surplus& surplus)
{
    if (surplus.stop == SettingsStop::high_byte)
        std::fprintf(stderr,
                     "Reading %s stopped at line %u, which starts with the byte 0x%02X: items from there "
                     "on are not read.\n",
                     kSettingsFileName, surplus.line_number, surplus.stop_byte);
    else if (surplus.stop == SettingsStop::cr_cr_lf)
        std::fprintf(stderr,
                     "Reading %s stopped at line %u, a blank line of CR CR LF line ends (a file converted "
                     "twice): items from there on are not read.\n",
                     kSettingsFileName, surplus.line_number);
}

}   // namespace

void drop_final_line_ends(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::size_t length = std::strlen(argv[i]);
        if (length > 1 && argv[i][length - 1] == '\n' && argv[i][length - 2] == '\r')
            --length;
        if (length > 0 && argv[i][length - 1] == '\r')
            argv[i][length - 1] = '\0';
    }
}

std::size_t gather_items(FILE* settings_file, int argc, char** argv, char (&store)[kSettingsStoreSize],
                         const char* (&items)[kMaxItems + 1], Surplus& surplus)
{
    surplus.kind = SurplusKind::none;
    surplus.item = nullptr;
    surplus.line_number = 0;
    surplus.stop = SettingsStop::none;
    std::size_t count =
        settings_file != nullptr ? read_settings_items(settings_file, store, items, surplus) : 0;
    for (int i = 1; i < argc && surplus.kind == SurplusKind::none; ++i) {
        if (count == kMaxItems) {
            surplus.kind = SurplusKind::tenth_item;
            surplus.item = argv[i];
        } else {
            items[count++] = argv[i];
        }
    }
    items[count] = nullptr;
    return count;
}

int process_items(int argc, char** argv)
{
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    FILE* settings_file = open_settings_file();
    Surplus surplus;
    const std::size_t count = gather_items(settings_file, argc, argv, store, items, surplus);
    if (settings_file != nullptr)
        std::fclose(settings_file);
    if (const int result = refuse_surplus(surplus); result != kResultOk)
        return result;
    note_settings_stop(surplus);
    ItemSources sources;
    for (std::size_t i = 0; i < count; ++i) {
        const char* item = items[i];
        const int result = item[0] == '-' ? handle_option(item) : load_file_item(item);
        if (result != kResultOk)
            return result;
        note_item_source(item, item >= store && item < store + sizeof store, sources);
    }
    return check_combinations(sources);
}
