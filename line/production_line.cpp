#include "line/production_line.h"

#include <cstdio>

#include "common/result.h"
#include "line/board_wait.h"
#include "line/port_children.h"
#include "line/run_log.h"
#include "line/serial_number.h"
#include "line/station.h"
#include "ops/run_record.h"
#include "port/port.h"

LineSettings line_settings = {};

void note_port_as_given(const char* value)
{
    std::snprintf(line_settings.port_as_given, sizeof line_settings.port_as_given, "%s", value);
}

namespace {

// One run, with its log line (log, where one is kept) and serial number where asked.
int run_logged(int (*run_once)(), LineFile log)
{
    if (log != kNoFile) {
        run_record.device_wanted = true;
        keep_last_error_line();
    }
    const std::uint64_t started = port_clock_ms();
    LoggedRun run{};
    int result = kResultOk;
    if (line_settings.serial) {
        result = take_serial_number(run.serial);
        run.serial_taken = result == kResultOk;
    }
    if (result == kResultOk)
        result = run_once();
    if (log != kNoFile) {
        run.result = result;
        run.milliseconds = port_clock_ms() - started;
        append_run_line(log, run);
    }
    return result;
}

}   // namespace

int run_on_line(int argc, char** argv, int (*run_once)())
{
    if (line_settings.await_board)
        return await_next_board();
    // Refused once, before any child starts or any number is taken.
    if (line_settings.serial)
        if (const int result = check_serial_address(); result != kResultOk)
            return result;
    LineFile log = kNoFile;
    if (line_settings.log_path[0] != '\0')
        if (const int result = open_run_log(log); result != kResultOk)
            return result;
    if (line_settings.port_count != 0)
        return run_port_children(argc, argv);
    if (line_settings.repeat)
        return run_station(argc, argv);
    return run_logged(run_once, log);
}
