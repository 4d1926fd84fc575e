#pragma once

#include <cstddef>

// Windows editors, Notepad among them, may begin a UTF-8 text file with this
// mark. It is not part of the file's first line, and the readers of hex
// files and of the settings file skip it at the very start of a file.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkLength = sizeof kByteOrderMark - 1;
