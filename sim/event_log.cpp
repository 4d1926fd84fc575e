#include "sim/event_log.h"

namespace {

double elapsed_ms(const EventLog& log)
{
    const auto elapsed = std::chrono::steady_clock::now() - log.start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Writes {"t":..,"ev":"<name>"<rest>} and a line end; rest is ready-made JSON.
void write_line(EventLog& log, const char* name, const char* rest)
{
    if (log.file == nullptr) {
        return;
    }
    std::fprintf(log.file, "{\"t\":%.1f,\"ev\":\"%s\"%s}\n", elapsed_ms(log), name, rest);
    std::fflush(log.file);
}

}   // namespace

bool event_log_open(EventLog& log, const char* path)
{
    log.start = std::chrono::steady_clock::now();
    if (path == nullptr || *path == '\0') {
        return true;
    }
    log.file = std::fopen(path, "w");
    return log.file != nullptr;
}

void event_log_close(EventLog& log)
{
    if (log.file != nullptr) {
        std::fclose(log.file);
        log.file = nullptr;
    }
}

void log_event(EventLog& log, const char* name)
{
    write_line(log, name, "");
}

void log_command(EventLog& log, std::uint8_t code)
{
    char rest[32];
    std::snprintf(rest, sizeof rest, ",\"code\":\"0x%02X\"", code);
    write_line(log, "cmd", rest);
}

void log_nack(EventLog& log, const char* why)
{
    char rest[64];
    std::snprintf(rest, sizeof rest, ",\"why\":\"%s\"", why);
    write_line(log, "nack", rest);
}

void log_range(EventLog& log, const char* name, std::uint32_t address, std::uint32_t length)
{
    char rest[64];
    std::snprintf(rest, sizeof rest, ",\"addr\":\"0x%08X\",\"len\":%u", address, length);
    write_line(log, name, rest);
}

void log_address(EventLog& log, const char* name, std::uint32_t address)
{
    char rest[32];
    std::snprintf(rest, sizeof rest, ",\"addr\":\"0x%08X\"", address);
    write_line(log, name, rest);
}

void log_erase(EventLog& log, std::uint32_t page_count)
{
    char rest[48];
    std::snprintf(rest, sizeof rest, ",\"kind\":\"pages\",\"count\":%u", page_count);
    write_line(log, "erase", rest);
}

void log_mass_erase(EventLog& log)
{
    write_line(log, "erase", ",\"kind\":\"mass\"");
}

void log_bank_erase(EventLog& log, unsigned bank)
{
    char rest[48];
    std::snprintf(rest, sizeof rest, ",\"kind\":\"bank\",\"bank\":%u", bank);
    write_line(log, "erase", rest);
}

void log_erased_unit(EventLog& log, std::uint32_t unit, std::uint32_t address, std::uint32_t length)
{
    char rest[80];
    std::snprintf(rest, sizeof rest, ",\"unit\":%u,\"addr\":\"0x%08X\",\"len\":%u", unit, address, length);
    write_line(log, "erased", rest);
}

void log_fault(EventLog& log, const char* name)
{
    char rest[64];
    std::snprintf(rest, sizeof rest, ",\"name\":\"%s\"", name);
    write_line(log, "fault", rest);
}

void log_overrun(EventLog& log, std::size_t lost)
{
    char rest[32];
    std::snprintf(rest, sizeof rest, ",\"lost\":%zu", lost);
    write_line(log, "overrun", rest);
}
