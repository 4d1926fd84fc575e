// A settings file and command-line arguments from the input: the items stay
// inside the 256-byte store or the arguments, and every option gives 0 or 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/records.h"
#include "front/items.h"
#include "front/options.h"
#include "tests/support/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reset_program_state();
    // The input is the file, then up to four NUL-separated arguments after a 0xFF 0x00 pair.
    std::size_t file_size = size;
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0x00) {
            file_size = i;
            break;
        }
    static char arguments[4096];
    char* argv[6] = {const_cast<char*>("vantrel")};
    int argc = 1;
    if (file_size + 2 <= size) {
        std::size_t length = size - file_size - 2;
        if (length >= sizeof arguments)
            length = sizeof arguments - 1;
        std::memcpy(arguments, data + file_size + 2, length);
        arguments[length] = '\0';
        for (char* p = arguments; argc < 5 && p < arguments + length; p += std::strlen(p) + 1)
            argv[argc++] = p;
    }

    FILE* file = file_size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), file_size, "r") : nullptr;
    char store[kSettingsStoreSize];
    const char* items[kMaxItems + 1];
    Surplus surplus;
    const std::size_t count = gather_items(file, argc, argv, store, items, surplus);
    if (file != nullptr)
        std::fclose(file);
    if (count > kMaxItems || items[count] != nullptr)
        std::abort();
    if ((surplus.kind == SurplusKind::none) != (surplus.item == nullptr))
        std::abort();
    for (std::size_t i = 0; i < count; ++i) {
        const bool in_store = items[i] >= store && items[i] < store + sizeof store;
        if (in_store &&
            std::memchr(items[i], '\0', static_cast<std::size_t>(store + sizeof store - items[i])) == nullptr)
            std::abort();
        // A line ends at a CR or an LF: no item from the file holds one.
        if (in_store && std::strpbrk(items[i], "\r\n") != nullptr)
            std::abort();
        if (items[i][0] == '-') {
            const int result = handle_option(items[i]);
            if (result != 0 && result != 1)
                std::abort();
            if (std::memchr(settings.port_path, '\0', sizeof settings.port_path) == nullptr)
                std::abort();
        }
    }
    return 0;
}
