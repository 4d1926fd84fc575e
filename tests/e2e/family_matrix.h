#pragma once

#include <vector>

#include "tests/e2e/cases.h"

// Every device profile of vantrel-sim through write, read, lock and unlock;
// the native tool only, since the slow parts take minutes in one Wine run.
std::vector<Case> family_matrix_cases();
