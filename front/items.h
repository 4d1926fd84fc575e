#pragma once

// The items of a run: the kept lines of the settings file, then the
// arguments, nine at most; each handled in turn, and then checked for what
// combines with what.

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t kMaxItems = 9;
constexpr std::size_t kSettingsStoreSize = 256;

// An item that the run cannot take, refused by name before any item is
// handled: dropping it, or the part of it that does not fit, would run
// something else than what was asked.
enum class SurplusKind : std::uint8_t {
    none,
    tenth_item,     // beyond the nine items taken
    cut_by_store,   // a settings line whose text runs past the end of the store
    left_unread,    // a settings line that the full store leaves unread before the first blank line
    holds_nul,      // a settings line with a NUL byte in it; item is the text before the NUL
};

// Why the settings file's items ended at a blank line that looks like no
// writer's wish: said in a line, and the run goes on.
enum class SettingsStop : std::uint8_t {
    none,
    high_byte,   // the line starts with stop_byte, above 127
    cr_cr_lf,    // a blank line of CR CR LF line ends, and an item line after it
};

struct Surplus {
    SurplusKind kind = SurplusKind::none;
    const char* item = nullptr;      // in the store, the arguments or line
    unsigned line_number = 0;        // of the settings line read last, from 1
    char line[kSettingsStoreSize];   // a line left unread, as far as it fits
    SettingsStop stop = SettingsStop::none;
    unsigned char stop_byte = 0;
};

// Drops one CR or CR LF from the end of each argument, as a script with
// Windows line ends leaves it on the last one: a file name, a port path or
// a long option would otherwise name something else.
void drop_final_line_ends(int argc, char** argv);

// Gathers at most nine items: the kept lines of the settings file (held in
// store) followed by the arguments after the program name. Returns the count;
// surplus says what could not be taken, if anything.
std::size_t gather_items(FILE* settings_file, int argc, char** argv, char (&store)[kSettingsStoreSize],
                         const char* (&items)[kMaxItems + 1], Surplus& surplus);

// The settings file, then the command line: 0, 1 (bad option or more than
// nine items, refused before any is handled) or 2 (hex file failed).
int process_items(int argc, char** argv);
