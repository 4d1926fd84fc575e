#pragma once

// The device state kept between runs (--state): a short text header that
// names the memory layout, readout protection and the write-protected
// units, then the flash and option bytes as raw bytes.

#include <string>

#include "sim/memory.h"
#include "sim/options.h"

enum class StateLoad { loaded, missing, bad };

// Loads FILE into memory when it exists; a file made for another layout, or
// one cut short, is bad and leaves memory as it was.
StateLoad load_state(const std::string& path, const SimOptions& options, DeviceMemory& memory,
                     std::string& error);

// Writes a temporary file beside path and renames it over path, so that a
// reader only ever sees a whole state.
bool save_state(const std::string& path, const SimOptions& options, const DeviceMemory& memory,
                std::string& error);
