#pragma once

// One JSON object on one line, built into a fixed buffer: keys in the order
// they are added, strings escaped as RFC 8259 requires (the quote, the
// backslash and every control byte below 0x20, which a file name may hold),
// and the line's end. Bytes of 0x80 and above pass as they are: the log is
// UTF-8 where its strings are. A line that would not fit is cut at its last
// whole value and closed, with "truncated": true.

#include <cstddef>
#include <cstdint>

constexpr std::size_t kJsonLineSize = 8192;

struct JsonLine {
    char text[kJsonLineSize];
    std::size_t size;
    bool in_list;      // a list is open; the next value is one of its items
    bool first_item;   // of the object, list or object in a list open now
    bool in_item;      // an object inside the list is open
    bool truncated;
};

void json_start(JsonLine& line);
void json_key_string(JsonLine& line, const char* key, const char* value);   // nullptr: null
void json_key_raw(JsonLine& line, const char* key, const char* value);      // a number, true, false, null

// A list of strings or of objects under key.
void json_list_start(JsonLine& line, const char* key);
void json_list_string(JsonLine& line, const char* value);
void json_item_start(JsonLine& line);
void json_item_end(JsonLine& line);
void json_list_end(JsonLine& line);

// Closes the object and ends the line with "\n"; text[0..size) is the line.
void json_finish(JsonLine& line);
