#pragma once

// --probe: finds the -c value that reaches the boot loader. It sends
// nothing but synchronisation bytes, GET and GET ID, and never erases,
// writes or changes protection.
//
// The tries, in order: one without any reset (a boot loader that listens
// already, a three-wire cable; first, because a reset loses a G0 or C0 that
// entered its boot loader through the empty-flash check), then the -c given,
// then the other seven. Each wiring gets the first two pauses of the
// slow-start schedule after its reset. Only a fresh ACK counts, and only
// once a second reset at the same value gives one again: a NACK is a boot
// loader that was listening already, perhaps started late by an earlier
// try. A silent board is given up on after about 15 s.
//
// Who prints: a line a try ("Trying -c3...the boot loader answered."), then
// what was found, or the causes that no try could rule out.

// 0 when a wiring was found or the boot loader answered without a reset,
// 4 when one that listened already did not answer GET ID (it is not reset,
// in case it is a part not to be reset), 5 (port) or 6 (nothing answered).
int run_probe_operation();
