#pragma once

// A strict JSON reader (RFC 8259) for the tests that check the tool's JSON
// lines: objects keep their keys in the order written, so that a test sees
// the order too. Anything that is not JSON gives nullopt.

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;   // a string's value, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member's value; nullptr when there is none.
    const JsonValue* find(const std::string& key) const;
    std::vector<std::string> keys() const;
};

std::optional<JsonValue> parse_json(const std::string& text);
