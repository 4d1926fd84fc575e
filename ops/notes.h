#pragma once

// The lines that several steps end with. ops/ holds what a run does,
// composed from the rooms below it, and prints every step line, hint and
// note of it on standard error.

// The line that ends a step when stray bytes came during it: how many, and
// the first. Nothing when none came.
void note_stray_bytes();

// The hint after a failure that readout protection explains best.
void print_protection_hint();
