#pragma once

#include <cstdio>

#include "common/records.h"

void print_usage(FILE* stream);

// Before a write: reports data that are dropped, and refuses, with result 2
// and a line that says why, an image that cannot be written as the hex files
// hold it. 0 when no hex file was loaded.
int check_image();

// Reports the loaded ranges and decides what the write operation writes.
WritePlan plan_write();

void wait_on_exit(int result);

// The whole run; returns the exit status.
int run_program(int argc, char** argv);
