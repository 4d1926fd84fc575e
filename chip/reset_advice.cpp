#include "chip/reset_advice.h"

bool avoids_resets_while_empty(std::uint16_t product_id)
{
    // AN2606 Rev 70 Tables 108, 110 and 112 ("Avoid resets (except POR or
    // option byte change) while the user flash is not programmed") and
    // Table 15 (C051 V11.0: "Avoid using reset on this case"); the IDs from
    // Table 226.
    static constexpr std::uint16_t kParts[] = {0x460, 0x467, 0x44C};
    for (const std::uint16_t part : kParts)
        if (part == product_id)
            return true;
    return false;
}
