/*
 * Parses JSON text into a tree of JsonValue by recursive descent. One Reader carries the position
 * through the whole parse: read_value looks at the next character and hands over to read_string or
 * read_number, or calls itself for the members of objects and arrays. A false from any of them
 * passes straight up, and parse_json turns it into an empty result, so a partly filled tree does
 * not reach the caller. find and keys then look into the finished tree.
 */
#include "tests/support/json_value.h"

#include <cstdlib>

namespace {

struct Reader {
    // A reference, not a copy: the text must outlive the Reader, which parse_json ensures by
    // keeping both within one call.
    const std::string& text;
    std::size_t at = 0;
    bool failed = false;

    void skip_space()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    // Skips white space first, and that stays skipped even when c is not there; only a match moves
    // past c itself.
    bool take(char c)
    {
        skip_space();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Compares at the current position without skipping space, which read_value has done already.
    // It matches a prefix: "truex" passes here, and the left-over x makes the caller fail.
    bool literal(const char* word)
    {
        const std::string w(word);
        if (text.compare(at, w.size(), w) != 0)
            return false;
        at += w.size();
        return true;
    }
};

// Takes codes up to 0xFFFF, the most that four hex digits give, so three bytes are enough. 0xE9
// becomes C3 A9, and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends the decoded text to out, so out must be empty at the call. On false it may hold the part
// read so far.
bool read_string(Reader& r, std::string& out)
{
    if (!r.take('"'))
        return false;
    while (r.at < r.text.size()) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative and mistaken
        // for control bytes below. They are copied unchanged.
        const unsigned char c = static_cast<unsigned char>(r.text[r.at++]);
        if (c == '"')
            return true;
        if (c < 0x20)
            return false;   // a control byte must be escaped
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (r.at >= r.text.size())
            return false;
        const char e = r.text[r.at++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (r.at + 4 > r.text.size())
                return false;
            const std::string hex = r.text.substr(r.at, 4);
            char* end = nullptr;
            const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
            // strtoul stops at the first character that is no hex digit: for "12G4" end lies after
            // two characters, and the string is refused.
            if (end != hex.c_str() + 4)
                return false;
            r.at += 4;
            append_utf8(out, static_cast<unsigned>(code));
            break;
        }
        default:
            return false;
        }
    }
    // The text ended before the closing quote.
    return false;
}

bool read_value(Reader& r, JsonValue& value);

// Gathers the characters a number may have, then lets strtod judge their order: "1-2" is gathered
// whole, but strtod stops after the 1, so it is refused. The text is kept as written, so no digits
// are lost to rounding.
bool read_number(Reader& r, JsonValue& value)
{
    const std::size_t start = r.at;
    if (r.at < r.text.size() && r.text[r.at] == '-')
        ++r.at;
    const std::size_t digits = r.at;
    while (r.at < r.text.size() && ((r.text[r.at] >= '0' && r.text[r.at] <= '9') || r.text[r.at] == '.' ||
                                    r.text[r.at] == 'e' || r.text[r.at] == 'E' || r.text[r.at] == '+' ||
                                    r.text[r.at] == '-'))
        ++r.at;
    // Nothing numeric follows: a lone minus sign, or any character that starts no JSON value,
    // since read_value sends those here last.
    if (r.at == digits)
        return false;
    value.kind = JsonValue::Kind::number;
    value.text = r.text.substr(start, r.at - start);
    char* end = nullptr;
    std::strtod(value.text.c_str(), &end);
    return end == value.text.c_str() + value.text.size();
}

// Expects a newly made value: null returns without setting a field, and false sets the kind alone.
bool read_value(Reader& r, JsonValue& value)
{
    r.skip_space();
    if (r.at >= r.text.size())
        return false;
    const char c = r.text[r.at];
    if (c == '"') {
        value.kind = JsonValue::Kind::string;
        return read_string(r, value.text);
    }
    if (c == '{') {
        ++r.at;
        value.kind = JsonValue::Kind::object;
        // The empty object is settled here, because the loop below demands a member. That also
        // refuses a comma before the closing brace.
        if (r.take('}'))
            return true;
        do {
            std::string key;
            r.skip_space();
            if (!read_string(r, key) || !r.take(':'))
                return false;
            JsonValue member;
            if (!read_value(r, member))
                return false;
            // Members keep the order of the text, and a repeated key is stored again rather than
            // replaced.
            value.members.emplace_back(key, member);
        } while (r.take(','));
        return r.take('}');
    }
    if (c == '[') {
        ++r.at;
        value.kind = JsonValue::Kind::array;
        // As with objects, an empty array ends here; in "[1,]" the loop finds no value after the
        // comma and fails.
        if (r.take(']'))
            return true;
        do {
            JsonValue item;
            if (!read_value(r, item))
                return false;
            value.items.push_back(item);
        } while (r.take(','));
        return r.take(']');
    }
    if (r.literal("true")) {
        value.kind = JsonValue::Kind::boolean;
        value.boolean = true;
        return true;
    }
    if (r.literal("false")) {
        value.kind = JsonValue::Kind::boolean;
        return true;
    }
    if (r.literal("null"))
        return true;
    return read_number(r, value);
}

}   // namespace

// The first of repeated keys wins. The pointer leads into this value's own members, so it holds
// only while they are unchanged. An absent key gives null.
const JsonValue* JsonValue::find(const std::string& key) const
{
    for (const auto& [name, member] : members)
        if (name == key)
            return &member;
    return nullptr;
}

// In the order of the text, with a repeated key listed as often as it occurs.
std::vector<std::string> JsonValue::keys() const
{
    std::vector<std::string> names;
    for (const auto& member : members)
        names.push_back(member.first);
    return names;
}

std::optional<JsonValue> parse_json(const std::string& text)
{
    Reader r{text};
    JsonValue value;
    if (!read_value(r, value))
        return std::nullopt;
    r.skip_space();
    // White space may follow the value, but anything else is refused, as in "1 2".
    if (r.at != text.size())
        return std::nullopt;
    return value;
}
