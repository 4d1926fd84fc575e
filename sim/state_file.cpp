#include "sim/state_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "sim/write_protection.h"

namespace {

constexpr char kDataMark[] = "data\n";
// The protected units, after "protected"; a state without the line has none.
constexpr char kWriteProtectedMark[] = "write-protected ";

bool read_whole_file(std::FILE* file, std::string& out)
{
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.append(buffer, count);
    }
    return std::ferror(file) == 0;
}

bool parse_header(const std::string& header, std::uint32_t& flash_size, std::uint32_t& option_base,
                  std::uint32_t& option_size, unsigned& protect)
{
    return std::sscanf(header.c_str(),
                       "vantrel-sim state 1\n"
                       "flash-size %" SCNx32 "\n"
                       "option-base %" SCNx32 "\n"
                       "option-size %" SCNu32 "\n"
                       "protected %u\n",
                       &flash_size, &option_base, &option_size, &protect) == 4 &&
           protect <= 1;
}

}   // namespace

StateLoad load_state(const std::string& path, const SimOptions& options, DeviceMemory& memory,
                     std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT) {
            return StateLoad::missing;
        }
        error = "cannot open state file " + path + ": " + std::strerror(errno);
        return StateLoad::bad;
    }
    std::string content;
    const bool read_ok = read_whole_file(file, content);
    std::fclose(file);
    if (!read_ok) {
        error = "cannot read state file " + path;
        return StateLoad::bad;
    }
    const std::size_t mark = content.find(kDataMark);
    std::uint32_t flash_size = 0;
    std::uint32_t option_base = 0;
    std::uint32_t option_size = 0;
    unsigned protect = 0;
    if (mark == std::string::npos ||
        !parse_header(content.substr(0, mark), flash_size, option_base, option_size, protect)) {
        error = "state file " + path + " is not a vantrel-sim state";
        return StateLoad::bad;
    }
    if (flash_size != options.flash_size || option_base != options.option_base ||
        option_size != options.option_size) {
        char layout[160];
        std::snprintf(layout, sizeof layout,
                      " holds flash size 0x%X and %u option bytes at 0x%08X; the options ask"
                      " for 0x%X and %u at 0x%08X",
                      flash_size, option_size, option_base, options.flash_size, options.option_size,
                      options.option_base);
        error = "state file " + path + layout;
        return StateLoad::bad;
    }
    std::vector<std::uint32_t> protected_units;
    const std::size_t units_line = content.rfind(kWriteProtectedMark, mark);
    if (units_line != std::string::npos) {
        const std::size_t start = units_line + std::strlen(kWriteProtectedMark);
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos || !parse_number_list(content.substr(start, end - start).c_str(), protected_units)) {
            error = "state file " + path + " has a bad write-protected line";
            return StateLoad::bad;
        }
    }
    const std::size_t data = mark + std::strlen(kDataMark);
    const std::size_t option_bytes = option_bytes_size(options);   // bank 2's too, where the part has them
    if (content.size() - data != static_cast<std::size_t>(flash_size) + option_bytes) {
        error = "state file " + path + " has the wrong length";
        return StateLoad::bad;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data()) + data;
    memory.flash.assign(bytes, bytes + flash_size);
    memory.option_bytes.assign(bytes + flash_size, bytes + flash_size + option_bytes);
    memory.read_protected = protect != 0;
    memory.write_protected.assign(unit_count(options), false);
    for (const std::uint32_t unit : protected_units) {
        if (unit < memory.write_protected.size()) {
            memory.write_protected[unit] = true;
        }
    }
    return StateLoad::loaded;
}

bool save_state(const std::string& path, const SimOptions& options, const DeviceMemory& memory,
                std::string& error)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write state file " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const int header = std::fprintf(file,
                                    "vantrel-sim state 1\n"
                                    "flash-size 0x%08X\n"
                                    "option-base 0x%08X\n"
                                    "option-size %u\n"
                                    "protected %u\n"
                                    "%s%s\n"
                                    "%s",
                                    options.flash_size, options.option_base, options.option_size,
                                    memory.read_protected ? 1u : 0u, kWriteProtectedMark,
                                    protected_unit_list(memory.write_protected).c_str(), kDataMark);
    bool ok = header > 0 &&
              std::fwrite(memory.flash.data(), 1, memory.flash.size(), file) == memory.flash.size() &&
              std::fwrite(memory.option_bytes.data(), 1, memory.option_bytes.size(), file) ==
                  memory.option_bytes.size() &&
              std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write state file " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
