#include "front/combinations.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "common/result.h"
#include "front/numbers.h"
#include "front/settings_file.h"
#include "image/memory_image.h"
#include "line/production_line.h"

namespace {

enum class Item : std::uint8_t {
    none,   // ends a list of companions
    files,
    read,
    empty_read,
    lock,
    unlock,
    option_write,
    go,
    identify,
    erase,
    verify,
    write_unprotect,
    write_protect,
    probe,
    port,
    ports,
    fifo_files,
    serial,
    log,
    repeat,
    await_board,
    option_fields,
};

constexpr ItemSet bit(Item item)
{
    return ItemSet{1} << static_cast<unsigned>(item);
}

constexpr std::size_t kMaxCompanions = 12;

struct Combination {
    Item item;
    const char* option;   // how an item of this kind starts, "-r" or "--write-protect"; nullptr for a file
    bool (*in_run)();     // whether the handled items ask for it
    // Items refused beside it, each named in this order after
    // "<option> runs alone, in a run of its own, and not with ", or after
    // refusal where set, and before its tail.
    Item refused[kMaxCompanions] = {};
    // Items it runs instead of, named in this order after
    // "<option> comes first and runs instead of ". They are not done.
    Item replaced[kMaxCompanions] = {};
    // Set where it may not run instead of others from the settings file:
    // the end of the line that refuses it there.
    const char* settings_file_refusal = nullptr;
    const char* beside = nullptr;    // its name after "and not with ", when not its option
    const char* instead = nullptr;   // its name after "runs instead of "
    // The refusal's line up to the companion's name, where "runs alone" is not why.
    const char* refusal = nullptr;
    const char* tail = "";
    // Counts as in the run only from the command line: from the settings
    // file it is replaced (a -p in vantrel.ini beside --ports).
    bool command_line_only = false;
};

// One row for each kind of item, in the order in which a run's operation
// is chosen: a row refuses its companions and replaces others only when its
// own item is in the run and no row above has replaced it.
//
// How a new option adds its row: name it in Item, and give here its
// spelling (.option), the test that tells it is in the run (.in_run), the
// items that it does not run beside (.refused) or that it runs instead of
// (.replaced), in the order its line names them; an operation above that
// refuses it lists it in its own .refused. Give .beside or .instead where
// the option alone would not read well in the other rows' lines.
constexpr Combination kCombinations[] = {
    // The production line's items come first: they refuse what they cannot
    // carry before an operation replaces anything.
    {.item = Item::ports,
     .option = "--ports",
     .in_run = [] { return line_settings.port_count != 0; },
     .refused = {Item::port, Item::read, Item::fifo_files, Item::await_board},
     .refusal = "--ports gives each port a run of its own, and does not go with"},
    {.item = Item::serial,
     .option = "--serial",
     .in_run = [] { return line_settings.serial; },
     .refused = {Item::read, Item::lock, Item::unlock, Item::write_unprotect, Item::write_protect,
                 Item::await_board},
     .refusal = "--serial puts a number into the program a write sends, and does not go with"},
    {.item = Item::repeat,
     .option = "--repeat",
     .in_run = [] { return line_settings.repeat; },
     .refused = {Item::await_board}},
    {.item = Item::log, .option = "--log", .in_run = [] { return line_settings.log_path[0] != '\0'; }},
    {.item = Item::await_board,
     .option = "--await-board",
     .in_run = [] { return line_settings.await_board; }},
    {.item = Item::port,
     .option = "-p",
     .in_run = [] { return settings.port_given; },
     .beside = "-p on the command line",
     .command_line_only = true},
    {.item = Item::fifo_files,
     .option = nullptr,
     .in_run = fifo_file_loaded,
     .beside = "a firmware file that is a FIFO, which each port's run would read again"},
    // --probe sends nothing but the synchronisation, GET and GET ID: every
    // other operation is refused beside it, from vantrel.ini too.
    {.item = Item::probe,
     .option = "--probe",
     .in_run = [] { return settings.probe; },
     .refused = {Item::files, Item::read, Item::lock, Item::unlock, Item::write_unprotect, Item::write_protect,
                 Item::identify, Item::go, Item::option_write, Item::serial}},
    // --option changes option fields by name and nothing else.
    {.item = Item::option_fields,
     .option = "--option",
     .in_run = [] { return settings.option_change_count != 0; },
     .refused = {Item::files, Item::read, Item::lock, Item::unlock, Item::option_write, Item::go,
                 Item::write_unprotect, Item::write_protect, Item::probe, Item::serial, Item::erase,
                 Item::verify}},
    {.item = Item::write_unprotect,
     .option = "--write-unprotect",
     .in_run = [] { return settings.write_protection == WriteProtectionRequest::unprotect; },
     .refused = {Item::files, Item::read, Item::lock, Item::unlock, Item::option_write, Item::go, Item::erase,
                 Item::verify}},
    {.item = Item::write_protect,
     .option = "--write-protect",
     .in_run = [] { return settings.write_protection == WriteProtectionRequest::protect; },
     .refused = {Item::files, Item::read, Item::lock, Item::unlock, Item::option_write, Item::go, Item::erase,
                 Item::verify}},
    // -l and -u run alone, before a read and before a write. From the
    // settings file they would silently replace what the command line asks,
    // and -u erases the flash: refused.
    {.item = Item::lock,
     .option = "-l",
     .in_run = [] { return settings.protection_mode == ProtectionMode::lock; },
     .replaced = {Item::read, Item::files},
     .settings_file_refusal = ", and a locked device can be neither read nor written"},
    {.item = Item::unlock,
     .option = "-u",
     .in_run = [] { return settings.protection_mode == ProtectionMode::unlock; },
     .replaced = {Item::read, Item::files},
     .settings_file_refusal = ", and clearing readout protection erases the flash"},
    {.item = Item::read,
     .option = "-r",
     .in_run = [] { return settings.read_count != 0; },
     .replaced = {Item::files},
     .settings_file_refusal = ": give the read on the command line, or remove it from vantrel.ini",
     .beside = "a read (-r)",
     .instead = "the read (-r)"},
    // "Count 0 means no read" alone; beside a write or another operation it
    // is more likely an unset variable in a script than a wish to run that
    // operation instead of a read.
    {.item = Item::empty_read,
     .option = "-r",
     .in_run = [] { return settings.read_count == 0; },
     .refused = {Item::files, Item::lock, Item::unlock, Item::identify, Item::go, Item::write_unprotect,
                 Item::write_protect},
     .refusal = "-r with a count of 0 reads nothing, and does not go with",
     .tail = ": give the count, or leave -r out"},
    {.item = Item::identify, .option = "-i", .in_run = [] { return settings.show_device; }},
    {.item = Item::go, .option = "-g", .in_run = [] { return settings.go; }},
    {.item = Item::option_write, .option = "-o", .in_run = [] { return settings.option_write; }},
    {.item = Item::erase, .option = "-e", .in_run = [] { return settings.erase_as_needed; }},
    {.item = Item::verify, .option = "-v", .in_run = [] { return settings.verify; }},
    {.item = Item::files,
     .option = nullptr,
     .in_run = [] { return memory_image.file_count != 0; },
     .beside = "files to write",
     .instead = "writing the loaded files"},
};

const Combination& row_of(Item item)
{
    for (const Combination& row : kCombinations)
        if (row.item == item)
            return row;
    return kCombinations[0];   // every Item has its row
}

// Whether item is one of the row's kind: a file, "-x..." in either case,
// or "--name" alone or before "=".
bool is_of_kind(const char* item, const Combination& row)
{
    if (row.option == nullptr)
        return item[0] != '-';
    if (row.option[1] != '-')
        return item[0] == '-' && lower_case(item[1]) == row.option[1];
    const std::size_t length = std::strlen(row.option);
    return std::strncmp(item, row.option, length) == 0 && (item[length] == '\0' || item[length] == '=');
}

// "the read (-r) and writing the loaded files": the names, in the row's
// order, of the items in the set.
void join_names(const Item (&list)[kMaxCompanions], ItemSet set, char* text, std::size_t size)
{
    std::size_t count = 0;
    for (Item item : list)
        count += item != Item::none && (set & bit(item)) != 0 ? 1 : 0;
    std::size_t length = 0;
    std::size_t named = 0;
    text[0] = '\0';
    for (Item item : list) {
        if (item == Item::none || (set & bit(item)) == 0)
            continue;
        const Combination& row = row_of(item);
        const char* separator = named == 0 ? "" : named + 1 == count ? " and " : ", ";
        const int written = std::snprintf(text + length, size - length, "%s%s", separator,
                                          row.instead != nullptr ? row.instead : row.option);
        if (written > 0)
            length = std::strlen(text);
        ++named;
    }
}

}   // namespace

void note_item_source(const char* item, bool in_settings_file, ItemSources& sources)
{
    for (const Combination& row : kCombinations) {
        if (!is_of_kind(item, row))
            continue;
        sources.given |= bit(row.item);
        if (in_settings_file)
            sources.from_settings_file |= bit(row.item);
        else
            sources.from_settings_file &= ~bit(row.item);
    }
}

int check_combinations(const ItemSources& sources)
{
    ItemSet in_run = 0;
    for (const Combination& row : kCombinations)
        if ((sources.given & bit(row.item)) != 0 && row.in_run() &&
            !(row.command_line_only && (sources.from_settings_file & bit(row.item)) != 0))
            in_run |= bit(row.item);
    for (const Combination& row : kCombinations) {
        if ((in_run & bit(row.item)) == 0)
            continue;
        for (Item other : row.refused) {
            if (other == Item::none || (in_run & bit(other)) == 0)
                continue;
            const Combination& companion = row_of(other);
            const char* name = companion.beside != nullptr ? companion.beside : companion.option;
            if (row.refusal != nullptr)
                std::fprintf(stderr, "%s %s%s.\n", row.refusal, name, row.tail);
            else
                std::fprintf(stderr, "%s runs alone, in a run of its own, and not with %s.\n", row.option,
                             name);
            return kResultBadOption;
        }
        ItemSet replaced = 0;
        for (Item other : row.replaced)
            if (other != Item::none)
                replaced |= in_run & bit(other);
        if (replaced == 0)
            continue;
        in_run &= ~replaced;
        char names[192];
        join_names(row.replaced, replaced, names, sizeof names);
        if ((sources.from_settings_file & bit(row.item)) != 0 && row.settings_file_refusal != nullptr) {
            std::fprintf(stderr, "%s in %s would run instead of %s%s.\n", row.option, kSettingsFileName,
                         names, row.settings_file_refusal);
            return kResultBadOption;
        }
        std::fprintf(stderr, "%s comes first and runs instead of %s.\n", row.option, names);
    }
    return kResultOk;
}
