#pragma once

// Text files as other systems and editors save them: every LF of text
// replaced by line_end ("\r\n" for Windows, "\r" for old Mac editors).

#include <cstddef>
#include <string>

inline std::string with_line_ends(std::string text, const std::string& line_end)
{
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += line_end.size())
        text.replace(at, 1, line_end);
    return text;
}
