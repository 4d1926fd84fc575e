#pragma once

// What a write sends: the program image, the option block, or both.
using WritePlan = unsigned;
constexpr WritePlan kPlanProgram = 1;
constexpr WritePlan kPlanOptions = 2;

void print_usage();

// Reports the loaded ranges and decides what the write operation writes.
WritePlan plan_write();

void wait_on_exit(int result);

// The whole run; returns the exit status.
int run_program(int argc, char** argv);
