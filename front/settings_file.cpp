#include "front/settings_file.h"

#include <cerrno>
#include <cstring>

#include "common/byte_order_mark.h"
#include "common/records.h"
#include "front/numbers.h"
#include "front/settings_search.h"

namespace {

enum class LineEnd : std::uint8_t { none, lf, cr, cr_lf };

// Whether c ends a line: LF, or CR, alone or before an LF that then belongs
// to it, as Windows and old Mac editors write line ends (CR CR is a line end
// and then a blank line). After a CR the LF, if any, is read as well.
LineEnd line_end(FILE* file, int c)
{
    if (c == '\r') {
        const int next = std::getc(file);
        if (next == '\n')
            return LineEnd::cr_lf;
        if (next != EOF)
            std::ungetc(next, file);
        return LineEnd::cr;
    }
    return c == '\n' ? LineEnd::lf : LineEnd::none;
}

// Reads a line into buffer as fgets does (up to size - 1 characters, a line
// end included but for the LF of a CR LF, always terminated) and gives its
// length, which counts a NUL in it, and whether the whole line came, which
// fgets cannot tell for a line that holds a NUL. 0 at the end of the file.
std::size_t read_settings_line(FILE* file, char* buffer, std::size_t size, bool& whole, LineEnd& end)
{
    std::size_t length = 0;
    whole = false;
    end = LineEnd::none;
    while (length + 1 < size) {
        const int c = std::getc(file);
        if (c == EOF) {
            whole = true;
            break;
        }
        buffer[length++] = static_cast<char>(c);
        end = line_end(file, c);
        if (end != LineEnd::none) {
            whole = true;
            break;
        }
    }
    buffer[length] = '\0';
    return length;
}

// Reads the rest of a line that the store cut; true when it holds nothing
// but spaces and control characters, which trimming would remove anyway.
bool rest_of_line_blank(FILE* file)
{
    for (int c; (c = std::getc(file)) != EOF && line_end(file, c) == LineEnd::none;)
        if (c > 32)
            return false;
    return true;
}

void trim_blanks(char* line, std::size_t& length)
{
    while (length > 0 && at_most_space(line[length - 1]))
        line[--length] = '\0';
}

// Skips a byte-order mark at the very start of the settings file. False when
// the file starts with the mark's first byte but not with the whole mark:
// that first line starts with a byte above 127, so it is blank and the file
// holds no items.
bool skip_byte_order_mark(FILE* file)
{
    const int first = std::getc(file);
    if (first != static_cast<unsigned char>(kByteOrderMark[0])) {
        if (first != EOF)
            std::ungetc(first, file);
        return true;
    }
    for (std::size_t i = 1; i < kByteOrderMarkLength; ++i)
        if (std::getc(file) != static_cast<unsigned char>(kByteOrderMark[i]))
            return false;
    return true;
}

// A blank line ends the items, as the notes below it in the shipped example
// show. Where the blank line is no writer's wish, the stop is noted: a
// line that starts with a byte above 127 (an item in another encoding, or
// a byte-order mark cut short), and the blank line that CR CR LF line ends
// make after every line of a file converted twice, when items follow it.
void note_stop(FILE* settings_file, const char* line, LineEnd before, LineEnd end, Surplus& surplus)
{
    const auto first = static_cast<unsigned char>(line[0]);
    if (first > 127) {
        surplus.stop = SettingsStop::high_byte;
        surplus.stop_byte = first;
        return;
    }
    if (line[0] != '\r' || line[1] != '\0' || before != LineEnd::cr || end != LineEnd::cr_lf)
        return;
    bool whole;
    LineEnd next_end;
    char next[8];
    if (read_settings_line(settings_file, next, sizeof next, whole, next_end) != 0 && !at_most_space(next[0]))
        surplus.stop = SettingsStop::cr_cr_lf;
}

// After a full store: the next line, when it is an item line rather than a
// blank one or the end of the file, is one that the run would lose.
void check_unread_line(FILE* settings_file, std::size_t count, Surplus& surplus)
{
    bool whole;
    LineEnd end;
    if (read_settings_line(settings_file, surplus.line, sizeof surplus.line, whole, end) == 0 ||
        at_most_space(surplus.line[0]))
        return;
    std::size_t length = std::strlen(surplus.line);
    trim_blanks(surplus.line, length);
    surplus.kind = count == kMaxItems ? SurplusKind::tenth_item : SurplusKind::left_unread;
    surplus.item = surplus.line;
}

}   // namespace

FILE* open_settings_file()
{
    FILE* file = open_regular_file(kSettingsFileName);
    if (file != nullptr)
        return file;
    // One that may not be read is passed over for the next along the
    // search path, as a missing one is, but not in silence: its settings
    // are what the user expects.
    const int error = errno;
    if (names_regular_file(kSettingsFileName))
        std::fprintf(stderr, "%s in the working directory cannot be read (%s): it is passed over.\n",
                     kSettingsFileName, std::strerror(error));
    char path[kPathBufferSize];
    if (!search_settings_path(kSettingsFileName, path, sizeof path))
        return nullptr;
    return open_regular_file(path);
}

std::size_t read_settings_items(FILE* settings_file, char (&store)[kSettingsStoreSize],
                                const char* (&items)[kMaxItems + 1], Surplus& surplus)
{
    std::size_t count = 0;
    std::size_t used = 0;
    bool store_full = false;
    if (!skip_byte_order_mark(settings_file)) {
        surplus.line_number = 1;
        surplus.stop = SettingsStop::high_byte;
        surplus.stop_byte = static_cast<unsigned char>(kByteOrderMark[0]);
        return 0;
    }
    LineEnd end = LineEnd::none;
    // Each line goes into what is left of the store. A line that does not
    // fit is refused unless only blanks are cut off; either way the store
    // is then full, and a further item line is refused too.
    while (surplus.kind == SurplusKind::none) {
        if (kSettingsStoreSize - used < 2) {
            store_full = true;
            break;
        }
        char* line = store + used;
        bool whole;
        const LineEnd before = end;
        const std::size_t read = read_settings_line(settings_file, line, kSettingsStoreSize - used, whole, end);
        if (read == 0)
            break;
        ++surplus.line_number;
        std::size_t length = std::strlen(line);
        // The item would end at the NUL, and what follows it on the line
        // would be dropped: a file saved as UTF-16, or a hand edit gone wrong.
        if (length != read) {
            surplus.kind = SurplusKind::holds_nul;
            surplus.item = line;
            break;
        }
        if (at_most_space(line[0])) {
            note_stop(settings_file, line, before, end, surplus);
            break;   // a blank line ends the items: notes may follow it
        }
        trim_blanks(line, length);
        if (count == kMaxItems) {
            surplus.kind = SurplusKind::tenth_item;
            surplus.item = line;
        } else if (!whole && !rest_of_line_blank(settings_file)) {
            surplus.kind = SurplusKind::cut_by_store;
            surplus.item = line;
        } else {
            // Blanks that the store cut off take no room: the next line
            // goes behind the item.
            items[count++] = line;
            used += length + 1;
        }
    }
    if (store_full)
        check_unread_line(settings_file, count, surplus);
    return count;
}
