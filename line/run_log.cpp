#include "line/run_log.h"

#include <cstdio>

#include "chip/parts.h"
#include "common/records.h"
#include "common/result.h"
#include "image/memory_image.h"
#include "line/error_line.h"
#include "line/json_line.h"
#include "line/line_system.h"
#include "line/production_line.h"
#include "line/sha256.h"
#include "ops/chip_id.h"
#include "ops/link_start.h"
#include "ops/run_record.h"

namespace {

struct LoggedFile {
    char name[kPathBufferSize];
    std::uint64_t bytes;
};
LoggedFile logged_files[kMaxLoggedFiles];
std::size_t logged_file_count = 0;

// The operation the front end runs for these settings, in its order.
const char* operation_name()
{
    if (settings.option_change_count != 0)
        return "option";
    if (settings.probe)
        return "probe";
    if (settings.write_protection == WriteProtectionRequest::unprotect)
        return "write-unprotect";
    if (settings.write_protection == WriteProtectionRequest::protect)
        return "write-protect";
    if (settings.protection_mode == ProtectionMode::lock)
        return "lock";
    if (settings.protection_mode == ProtectionMode::unlock)
        return "unlock";
    if (settings.read_count != 0)
        return "read";
    if (settings.show_device && memory_image.file_count == 0)
        return "identify";
    if (settings.go && memory_image.file_count == 0)
        return "go";
    return "write";
}

// The file's SHA-256, read again; false for what is not a regular file (a
// FIFO gave its bytes once) or cannot be read.
bool hash_file(const char* name, char hex[65])
{
    if (!is_regular_file(name))
        return false;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return false;
    Sha256 hash;
    sha256_start(hash);
    std::uint8_t chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) != 0)
        sha256_add(hash, chunk, count);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    if (read)
        sha256_finish(hash, hex);
    return read;
}

void add_files(JsonLine& line)
{
    json_list_start(line, "files");
    for (std::size_t i = 0; i < logged_file_count; ++i) {
        const LoggedFile& file = logged_files[i];
        char number[24];
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(file.bytes));
        char hex[65];
        json_item_start(line);
        json_key_string(line, "name", file.name);
        json_key_raw(line, "bytes", number);
        json_key_string(line, "sha256", hash_file(file.name, hex) ? hex : nullptr);
        json_item_end(line);
    }
    json_list_end(line);
}

void add_ranges(JsonLine& line, const char* key, const RecordedRanges& ranges, bool all)
{
    json_list_start(line, key);
    if (all)
        json_list_string(line, "all");
    for (std::size_t i = 0; i < ranges.count; ++i) {
        char range[32];
        std::snprintf(range, sizeof range, "0x%08x-0x%08x", static_cast<unsigned>(ranges.low[i]),
                      static_cast<unsigned>(ranges.high[i]));
        json_list_string(line, range);
    }
    json_list_end(line);
}

void add_device(JsonLine& line)
{
    char text[32];
    const std::uint16_t id = identified_product_id;
    std::snprintf(text, sizeof text, "0x%03x", static_cast<unsigned>(id));
    json_key_string(line, "product_id", id != 0 ? text : nullptr);
    const Part* part = id != 0 ? find_part(id) : nullptr;
    json_key_string(line, "part", part != nullptr ? part->name : nullptr);
    const std::uint8_t version = boot_loader_info.version;
    std::snprintf(text, sizeof text, "V%u.%u", static_cast<unsigned>(version >> 4), static_cast<unsigned>(version & 0x0F));
    json_key_string(line, "boot_loader", version != 0 ? text : nullptr);
    const std::uint32_t* uid = run_record.unique_id;
    std::snprintf(text, sizeof text, "%08X%08X%08X", static_cast<unsigned>(uid[2]), static_cast<unsigned>(uid[1]),
                  static_cast<unsigned>(uid[0]));
    json_key_string(line, "unique_id", run_record.unique_id_read ? text : nullptr);
}

const char* verified_value()
{
    switch (run_record.verified) {
    case Verified::matched:
        return "true";
    case Verified::differed:
        return "false";
    case Verified::not_asked:
        break;
    }
    return "null";
}

}   // namespace

void note_loaded_file(const char* name, std::size_t length, std::uint64_t bytes)
{
    if (logged_file_count == kMaxLoggedFiles)
        return;
    LoggedFile& file = logged_files[logged_file_count++];
    std::snprintf(file.name, sizeof file.name, "%.*s", static_cast<int>(length), name);
    file.bytes = bytes;
}

bool fifo_file_loaded()
{
    for (std::size_t i = 0; i < logged_file_count; ++i)
        if (is_fifo(logged_files[i].name))
            return true;
    return false;
}

int open_run_log(LineFile& file)
{
    file = open_log(line_settings.log_path);
    if (file != kNoFile)
        return kResultOk;
    std::fprintf(stderr, "The log file %s cannot be opened for appending.\n", line_settings.log_path);
    return kResultBadOption;
}

void append_run_line(LineFile file, const LoggedRun& run)
{
    settle_error_output();
    JsonLine line;
    json_start(line);
    char text[kPathBufferSize + 32];
    utc_time(text);
    json_key_string(line, "time", text);
    // As given with -p; where none was, the default port by its name, or none.
    port_device_name(settings.port, settings.port_path, text, sizeof text);
    const char* port = line_settings.port_as_given[0] != '\0' ? line_settings.port_as_given
                       : port_has_default()                   ? text
                                                              : nullptr;
    json_key_string(line, "port", port);
    json_key_string(line, "operation", operation_name());
    std::snprintf(text, sizeof text, "%d", run.result);
    json_key_raw(line, "result", text);
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(run.milliseconds / 1000),
                  static_cast<unsigned long long>(run.milliseconds % 1000));
    json_key_raw(line, "seconds", text);
    add_device(line);
    add_files(line);
    add_ranges(line, "erased", run_record.erased, run_record.mass_erased);
    add_ranges(line, "written", run_record.written, false);
    json_key_raw(line, "verified", verified_value());
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(run.serial));
    json_key_raw(line, "serial", run.serial_taken ? text : "null");
    json_key_string(line, "message", run.result != kResultOk && last_error_line()[0] != '\0' ? last_error_line() : nullptr);
    json_finish(line);
    if (!append_line(file, line.text, line.size))
        std::fprintf(stderr, "The run's line could not be appended to the log file %s.\n", line_settings.log_path);
}
