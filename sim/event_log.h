#pragma once

// The event log: one JSON object per line for each thing the host made the
// device do, flushed at once so that a test can follow it while it runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct EventLog {
    std::FILE* file = nullptr;   // nullptr: no log
    std::chrono::steady_clock::time_point start;
};

bool event_log_open(EventLog& log, const char* path);
void event_log_close(EventLog& log);

// {"t":..,"ev":"<name>"}
void log_event(EventLog& log, const char* name);
// {"t":..,"ev":"cmd","code":"0x31"}
void log_command(EventLog& log, std::uint8_t code);
// {"t":..,"ev":"nack","why":"<why>"}
void log_nack(EventLog& log, const char* why);
// {"t":..,"ev":"<name>","addr":"0x08000000","len":256}
void log_range(EventLog& log, const char* name, std::uint32_t address, std::uint32_t length);
// {"t":..,"ev":"<name>","addr":"0x08000000"}
void log_address(EventLog& log, const char* name, std::uint32_t address);
// {"t":..,"ev":"erase","kind":"mass"} or {"t":..,"ev":"erase","kind":"pages","count":2}
void log_erase(EventLog& log, std::uint32_t page_count);
void log_mass_erase(EventLog& log);
// {"t":..,"ev":"erase","kind":"bank","bank":2}
void log_bank_erase(EventLog& log, unsigned bank);
// {"t":..,"ev":"erased","unit":4,"addr":"0x08010000","len":65536}: one page or sector of a page erase.
void log_erased_unit(EventLog& log, std::uint32_t unit, std::uint32_t address, std::uint32_t length);
// {"t":..,"ev":"overrun","lost":3}: bytes that came while the device was busy.
void log_overrun(EventLog& log, std::size_t lost);
// {"t":..,"ev":"fault","name":"<name>"}: a fault changed the device's answer.
void log_fault(EventLog& log, const char* name);
