#pragma once

// The production line's long options, into line_settings (line/production_line.h):
// --log=<file>, --ports=<port>[,<port>...], --serial=<address>,<counter file>,
// --repeat, and --await-board, the station's own item for the child that
// waits for the next board.

enum class LineOption { not_one, taken, bad };

// Applies the item when it is one of them; with bad, reason says why (or is
// nullptr where naming the item says enough).
LineOption apply_line_option(const char* item, const char*& reason);
