#pragma once

// --repeat: a station. The run, then the wait for the next board (by a
// child of its own, line/board_wait.h) and the next run, until a stop
// signal. Each run is a child too, so that each gives the port back. A stop
// while waiting ends the station with the summary, "12 runs: 11 ended
// with 0, 1 failed.", and 0 when none failed, else the largest result; a
// stop during a run interrupts it, and the station prints the summary and
// ends by the signal.

int run_station(int argc, char** argv);
