#pragma once

// One option item ("-x..." or "--name...") into the settings.

// 0 when accepted, 1 when bad, after a line that names it and, where naming
// it is not enough, one that says why.
int handle_option(const char* item);
