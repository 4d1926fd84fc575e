#pragma once

// Puts every program-wide record back to its start-of-run state: the
// settings, the memory image and the reader's fault, the exchange's
// timeouts, what the run learnt of the boot loader and the device, and the
// test port. Each test that reaches one of them starts with it, so that no
// test sees what one before it left, whichever order they run in.
void reset_program_state();
