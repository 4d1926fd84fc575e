#pragma once

// The option areas of the profiled families as they leave the factory, laid
// out as each reference manual gives them, complements included: what READ
// MEMORY finds there before a host writes anything. The sources are listed
// in sim/README.md. Functions, so that the parts table, built at start-up
// in another file, never meets one unbuilt.

#include <cstdint>
#include <vector>

std::vector<std::uint8_t> f0_option_area();   // RM0091 Table 12
std::vector<std::uint8_t> f1_option_area();   // RDP 0xA5 and the rest erased, complements beside
std::vector<std::uint8_t> f4_option_area();   // RM0090 Table 16
std::vector<std::uint8_t> f42x_single_bank_option_area();   // RM0090 Table 17, DB1M clear
std::vector<std::uint8_t> f42x_dual_bank_option_area();     // DB1M set
std::vector<std::uint8_t> g0_option_area();                 // RM0454 §3.4.1
std::vector<std::uint8_t> c0_option_area();                 // RM0490 Table 18
// The G47x's two option areas one after the other, bank 1's at 0x1FFF7800
// and bank 2's at 0x1FFFF800, 48 bytes each, at RM0440 §3.4.1's ST
// production values, complements beside.
std::vector<std::uint8_t> g4_dual_bank_option_areas();
