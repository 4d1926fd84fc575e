#pragma once

// Makes sure standard input, output and error are open before anything else
// opens a file, so that no port or file the run opens takes the place of one
// of them and receives text meant for the user.
void ensure_standard_streams();
