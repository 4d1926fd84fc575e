#pragma once

// Puts every program-wide record back to its start-of-run state: the
// settings, the memory image, the boot loader's command list and the test port.
void reset_program_state();
