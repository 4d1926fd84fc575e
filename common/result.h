#pragma once

// Result codes: every step that can fail returns one, and the run's result is
// the process exit status.
constexpr int kResultOk = 0;
constexpr int kResultBadOption = 1;      // usage text shown
constexpr int kResultHexFile = 2;        // a hex file could not be opened, read or parsed
constexpr int kResultTransfer = 3;       // READ MEMORY or WRITE MEMORY failed
constexpr int kResultErase = 4;          // erase, readout protection or GO failed, or missing
constexpr int kResultPort = 5;           // the serial port could not be opened
constexpr int kResultNoBootLoader = 6;   // no answer to synchronisation, or a bad GET reply
