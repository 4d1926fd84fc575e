#pragma once

// SIGTERM and SIGINT ask the simulator to stop. The request reaches every
// wait as a descriptor that turns readable and stays so, to be polled next
// to the line; the waits themselves return early, as no call is restarted.

// Installs the handlers; the descriptor to watch, or -1 with errno set.
int catch_stop_signals();
