#include "front/long_options.h"

#include <cstdio>
#include <cstring>

#include "common/records.h"
#include "front/line_options.h"
#include "front/option_names.h"

namespace {

constexpr char kUnprotect[] = "--write-unprotect";
constexpr char kProtect[] = "--write-protect";
constexpr char kProbe[] = "--probe";

constexpr const char* kCodesForm = "--write-protect= takes codes and ascending ranges, such as 0,1 or 0-3 or 0,4-7.";
constexpr const char* kCodeRange = "A write protection code is a number from 0 to 255.";

// Room for a reason that names a code.
char reason_text[96];

// A decimal code at cursor: nullptr, or why there is none.
const char* read_code(const char*& cursor, unsigned& code)
{
    if (*cursor < '0' || *cursor > '9')
        return kCodesForm;
    code = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor)
        if (code <= 255)
            code = code * 10 + static_cast<unsigned>(*cursor - '0');
    return code > 255 ? kCodeRange : nullptr;
}

// "0,1", "0-3", "0,4-7": the codes in the order given, each once. The
// boot loader checks none of them, and a typo would replace the protection
// in force, so anything but the plain list is refused.
const char* read_codes(const char* cursor)
{
    bool seen[kMaxProtectCodes] = {};
    settings.protect_code_count = 0;
    for (;;) {
        unsigned low = 0;
        if (const char* reason = read_code(cursor, low))
            return reason;
        unsigned high = low;
        if (*cursor == '-') {
            ++cursor;
            if (const char* reason = read_code(cursor, high))
                return reason;
            if (high <= low) {
                std::snprintf(reason_text, sizeof reason_text,
                              "The range %u-%u does not ascend: a range is given as low-high.", low, high);
                return reason_text;
            }
        }
        for (unsigned code = low; code <= high; ++code) {
            if (seen[code]) {
                std::snprintf(reason_text, sizeof reason_text, "Code %u is given twice.", code);
                return reason_text;
            }
            seen[code] = true;
            settings.protect_codes[settings.protect_code_count++] = static_cast<std::uint8_t>(code);
        }
        if (*cursor == '\0')
            return nullptr;
        if (*cursor != ',')
            return kCodesForm;
        ++cursor;
    }
}

bool set_request(WriteProtectionRequest request, const char*& reason)
{
    const WriteProtectionRequest other = request == WriteProtectionRequest::protect
                                             ? WriteProtectionRequest::unprotect
                                             : WriteProtectionRequest::protect;
    if (settings.write_protection == other) {
        reason = "--write-unprotect and --write-protect go in runs of their own, one after the other.";
        return false;
    }
    settings.write_protection = request;
    return true;
}

}   // namespace

bool apply_long_option(const char* item, const char*& reason)
{
    reason = nullptr;
    if (is_option_names_item(item))
        return apply_option_names(item, reason);
    if (std::strcmp(item, kProbe) == 0) {
        settings.probe = true;
        return true;
    }
    if (const LineOption line = apply_line_option(item, reason); line != LineOption::not_one)
        return line == LineOption::taken;
    if (std::strcmp(item, kUnprotect) == 0)
        return set_request(WriteProtectionRequest::unprotect, reason);
    const std::size_t length = sizeof kProtect - 1;
    if (std::strncmp(item, kProtect, length) != 0 || (item[length] != '=' && item[length] != '\0'))
        return false;
    if (item[length] == '\0') {
        reason = kCodesForm;
        return false;
    }
    if (!set_request(WriteProtectionRequest::protect, reason))
        return false;
    reason = read_codes(item + length + 1);
    return reason == nullptr;
}
