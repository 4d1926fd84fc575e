/*
 * Builds one JSON object piece by piece in a fixed buffer. Every key, value and opening bracket
 * goes through put_value, which adds the comma when first_item is false and refuses a piece that
 * would use up the room kept for closing. The first refusal sets truncated, and put_value adds
 * nothing from then on. json_start must come first and json_finish last; the flags in JsonLine
 * carry what is open from call to call.
 */
#include "line/json_line.h"

#include <cstdio>
#include <cstring>

namespace {

// Room kept for what closes the line: a list, an item, "truncated": true,
// the object and the newline.
constexpr std::size_t kClosing = 32;

bool fits(const JsonLine& line, std::size_t more)
{
    // The most json_finish can add is "}", "]", 17 bytes of truncated mark and 2 of line end: 21
    // of the 32 kept.
    return line.size + more + kClosing <= kJsonLineSize;
}

void put(JsonLine& line, const char* text, std::size_t length)
{
    std::memcpy(line.text + line.size, text, length);
    line.size += length;
}

// The escaped form of one byte into out; its length.
std::size_t escape(unsigned char byte, char* out)
{
    switch (byte) {
    case '"':
        std::memcpy(out, "\\\"", 2);
        return 2;
    case '\\':
        std::memcpy(out, "\\\\", 2);
        return 2;
    case '\n':
        std::memcpy(out, "\\n", 2);
        return 2;
    case '\r':
        std::memcpy(out, "\\r", 2);
        return 2;
    case '\t':
        std::memcpy(out, "\\t", 2);
        return 2;
    default:
        break;
    }
    if (byte < 0x20) {
        std::snprintf(out, 7, "\\u%04x", byte);
        return 6;
    }
    out[0] = static_cast<char>(byte);
    return 1;
}

// The separator and key before a value, and the value: all of it or
// nothing, so that the line stays valid JSON when it is full.
void put_value(JsonLine& line, const char* key, const char* value, bool quoted)
{
    if (line.truncated)
        return;
    char piece[kJsonLineSize];
    std::size_t length = 0;
    if (!line.first_item)
        piece[length++] = ',';
    if (key != nullptr) {
        // The key is written unescaped, so it must hold no quote, backslash or control byte.
        length += static_cast<std::size_t>(std::snprintf(piece + length, sizeof piece - length, "\"%s\":", key));
    }
    if (quoted) {
        piece[length++] = '"';
        // The margin of 8 covers the longest escape, its NUL and the closing quote. A string
        // stopped here is over 8180 bytes long, so fits refuses it and no cut string reaches the
        // line.
        for (const char* c = value; *c != '\0' && length + 8 < sizeof piece; ++c)
            length += escape(static_cast<unsigned char>(*c), piece + length);
        piece[length++] = '"';
    } else {
        const std::size_t value_length = std::strlen(value);
        std::memcpy(piece + length, value, value_length);
        length += value_length;
    }
    if (!fits(line, length)) {
        line.truncated = true;
        return;
    }
    put(line, piece, length);
    line.first_item = false;
}

}   // namespace

void json_start(JsonLine& line)
{
    line.size = 0;
    line.in_list = false;
    line.in_item = false;
    line.truncated = false;
    line.first_item = true;
    put(line, "{", 1);
}

void json_key_string(JsonLine& line, const char* key, const char* value)
{
    if (value == nullptr)
        put_value(line, key, "null", false);
    else
        put_value(line, key, value, true);
}

void json_key_raw(JsonLine& line, const char* key, const char* value)
{
    put_value(line, key, value, false);
}

void json_list_start(JsonLine& line, const char* key)
{
    put_value(line, key, "[", false);
    line.in_list = true;
    // Set after put_value, which clears it, so that the first entry gets no comma.
    line.first_item = true;
}

void json_list_string(JsonLine& line, const char* value)
{
    put_value(line, nullptr, value, true);
}

void json_item_start(JsonLine& line)
{
    put_value(line, nullptr, "{", false);
    // True only if the "{" went in, so json_item_end writes no "}" without its partner.
    line.in_item = !line.truncated;
    line.first_item = true;
}

void json_item_end(JsonLine& line)
{
    if (line.in_item)
        put(line, "}", 1);
    line.in_item = false;
    // The next entry follows a finished item and needs a comma.
    line.first_item = false;
}

void json_list_end(JsonLine& line)
{
    // An item left open is closed before its list, to keep the nesting right.
    if (line.in_item)
        json_item_end(line);
    if (line.in_list)
        put(line, "]", 1);
    line.in_list = false;
    line.first_item = false;
}

void json_finish(JsonLine& line)
{
    json_list_end(line);
    // The room kClosing keeps holds this.
    static const char kTruncated[] = ",\"truncated\":true";
    if (line.truncated)
        put(line, kTruncated, sizeof kTruncated - 1);
    // No NUL follows: size alone tells where the line ends.
    put(line, "}\n", 2);
}
