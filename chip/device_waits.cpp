#include "chip/device_waits.h"

namespace {

struct PartWaits {
    std::uint16_t product_id;
    DeviceWaits waits;
};

// The datasheets' "Flash memory characteristics", tME maximum, at the x8
// parallelism the boot loader erases with on the F4. No datasheet gives an
// option programming time.
constexpr PartWaits kPartWaits[] = {
    {0x410, {.mass_erase_max_ms = 40}},      // STM32F103 medium density, DS5319
    {0x413, {.mass_erase_max_ms = 32000}},   // STM32F405/407/415/417 (1 MiB), DS8626
    {0x419, {.mass_erase_max_ms = 64000}},   // STM32F42x/43x (2 MiB), DS9405
};

}   // namespace

DeviceWaits device_waits(std::uint16_t product_id)
{
    for (const PartWaits& part : kPartWaits)
        if (part.product_id == product_id)
            return part.waits;
    return {};
}
