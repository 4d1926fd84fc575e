#pragma once

// The lines that several steps end with. ops/ holds what a run does,
// composed from the rooms below it, and prints every step line, hint and
// note of it on standard error.

// The lines that end a step when stray bytes came during it (how many, and
// the first) and when the echo of what was sent came back changed or not at
// all (what was sent, and what came back). Nothing when neither happened.
void note_stray_bytes();

// Once a run, after the step whose synchronisation found it: the line that
// says the adapter echoes what it sends.
void note_echo();

// The hint after a failure that readout protection explains best.
void print_protection_hint();
