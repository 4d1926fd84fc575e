#pragma once

// Runs a case: a fresh directory, its own simulator, each run of the tool
// with a bounded wait, and the checks of the case. The simulator is stopped
// even when a check fails.

#include "tests/e2e/cases.h"

void run_case(const Case& test_case);
