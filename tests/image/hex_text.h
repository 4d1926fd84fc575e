#pragma once

// Hex file text for the reader's tests: records with their checksums worked
// out, and a stream to read them from.

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/hex_reader.h"

namespace hex_text {

inline std::uint8_t byte_sum(const std::string& hex)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        sum = static_cast<std::uint8_t>(sum + std::stoul(hex.substr(i, 2), nullptr, 16));
    return sum;
}

inline std::string hex_byte(unsigned value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// ":" + body + the byte that makes the record's sum 0.
inline std::string intel(const std::string& body)
{
    return ":" + body + hex_byte(0x100u - byte_sum(body)) + "\n";
}

// "S" + kind + body + the byte that makes the record's sum 0xFF.
inline std::string srec(char kind, const std::string& body)
{
    return std::string("S") + kind + body + hex_byte(0xFFu - byte_sum(body)) + "\n";
}

// A temporary file holding text, rewound; the caller closes it.
inline FILE* stream_of(const std::string& text)
{
    FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    return file;
}

inline long load_text(const std::string& text)
{
    FILE* file = stream_of(text);
    if (file == nullptr)
        return -1000;
    const long result = load_hex_file(file);
    std::fclose(file);
    return result;
}

}   // namespace hex_text
