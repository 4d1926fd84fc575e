#pragma once

// The station's wait for the next board, run by a child of the station
// (--await-board) so that the port is given back before each run. Once a
// second a lone 0x7F; a board that stays silent is sent a second one (a
// boot loader that is synchronised already takes the first as a command
// code and refuses the pair), and only then is it reset into its boot
// loader with the configured lines: a board that answers is never reset, as
// a freshly inserted G0 or C0 with empty flash must not be (AN2606). The
// wait ends once the port was silent for three polls in a row and a board
// answered again, or a board answered whose unique ID differs from the one
// the first answer gave.

// 0 when the next board is there; 5 when the port cannot be opened (with the
// lines that say so). Prints nothing else.
int await_next_board();
