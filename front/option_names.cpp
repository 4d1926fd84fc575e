#include "front/option_names.h"

#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "front/numbers.h"

namespace {

constexpr char kOption[] = "--option";
constexpr const char* kForm = "--option= takes NAME=VALUE pairs, such as --option=nBOOT_SEL=0 or "
                              "--option=IWDG_SW=0,WWDG_SW=1; a value is "
                              "decimal or 0x hexadecimal.";

char reason_text[128];

bool name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool same_name(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower_case(*a) != lower_case(*b))
            return false;
    return *a == *b;
}

// One NAME=VALUE at cursor: nullptr, or why it is none.
const char* read_pair(const char*& cursor)
{
    if (settings.option_change_count == kMaxOptionChanges) {
        std::snprintf(reason_text, sizeof reason_text, "--option takes at most %u fields a run.",
                      static_cast<unsigned>(kMaxOptionChanges));
        return reason_text;
    }
    OptionChange& change = settings.option_changes[settings.option_change_count];
    std::size_t length = 0;
    for (; name_char(*cursor); ++cursor) {
        if (length + 1 == kOptionNameSize)
            return "No option field has so long a name.";
        change.name[length++] = *cursor;
    }
    change.name[length] = '\0';
    if (length == 0 || *cursor != '=')
        return kForm;
    ++cursor;
    // Decimal, or hexadecimal after 0x: a leading 0 is no octal here.
    const bool hex = cursor[0] == '0' && lower_case(cursor[1]) == 'x';
    if (hex)
        cursor += 2;
    const char* digits = cursor;
    bool fits = true;
    change.value = read_number(cursor, hex ? 16 : 10, fits);
    if (cursor == digits || (*cursor != ',' && *cursor != '\0'))
        return kForm;
    if (!fits)
        return "An option field's value fits 32 bits.";
    for (std::uint8_t i = 0; i < settings.option_change_count; ++i)
        if (same_name(settings.option_changes[i].name, change.name)) {
            std::snprintf(reason_text, sizeof reason_text, "%s is given twice.", change.name);
            return reason_text;
        }
    ++settings.option_change_count;
    return nullptr;
}

}   // namespace

bool is_option_names_item(const char* item)
{
    const std::size_t length = sizeof kOption - 1;
    return std::strncmp(item, kOption, length) == 0 && (item[length] == '=' || item[length] == '\0');
}

bool apply_option_names(const char* item, const char*& reason)
{
    const char* cursor = item + sizeof kOption - 1;
    if (*cursor != '=' || cursor[1] == '\0') {
        reason = kForm;
        return false;
    }
    ++cursor;
    for (;;) {
        reason = read_pair(cursor);
        if (reason != nullptr)
            return false;
        if (*cursor == '\0')
            return true;
        ++cursor;   // the comma
    }
}
