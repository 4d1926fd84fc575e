#include "sim/boot_loaders.h"

namespace {

// Per part the first row is the boot loader the profile plays unless
// --loader-id picks another. ID bytes and their addresses: AN2606 Table 3;
// the RAM the boot loader leaves to the host: AN2606 Table 226 (its first
// range only on the H7, the DTCM one); limitations: the per-device version
// tables of AN2606; unique IDs: the CMSIS device headers' UID_BASE.
constexpr LoaderQuirks kNone = {};
constexpr LoaderQuirks kDoubleNack = {.double_nack = true};

const LoaderProfile kLoaders[] = {
    {0x440, 0x21, 0x1FFFF7A6, 0x1FFFF7AC, false, 0x800, 0x2000, kDoubleNack},   // F05x V2.1, Table 34
    {0x410, 0x00, 0, 0x1FFFF7E8, false, 0x200, 0x5000, kNone},                  // F10x: no ID byte
    {0x430, 0x21, 0x1FFFF7D6, 0x1FFFF7E8, false, 0x800, 0x18000, kNone},
    {0x422, 0x41, 0x1FFFF796, 0x1FFFF7AC, false, 0x1400, 0xA000, kNone},
    {0x413, 0x91, 0x1FFF77DE, 0x1FFF7A10, false, 0x3000, 0x20000, kNone},
    {0x413, 0x90, 0x1FFF77DE, 0x1FFF7A10, false, 0x3000, 0x20000, kDoubleNack},   // Table 76
    {0x413, 0x31, 0x1FFF77DE, 0x1FFF7A10, false, 0x2000, 0x20000, kDoubleNack},   // Table 74
    {0x413, 0x30, 0x1FFF77DE, 0x1FFF7A10, false, 0x2000, 0x20000, {.silent_bad_address = true}},
    {0x419, 0x91, 0x1FFF76DE, 0x1FFF7A10, false, 0x3000, 0x30000, kNone},   // F42x/43x V9.1
    {0x451, 0x93, 0x1FF0EDBE, 0x1FF0F420, false, 0x4000, 0x80000, kNone},
    {0x460, 0xB4, 0x1FFF6FFE, 0x1FFF7590, false, 0x2700, 0x9000, kNone},
    {0x460, 0xB3, 0x1FFF6FFE, 0x1FFF7590, false, 0x2700, 0x9000, {.erase_not_waited = true}},   // Table 108
    {0x460, 0xB2, 0x1FFF6FFE, 0x1FFF7590, false, 0x2700, 0x9000, {.option_launch_missing = true}},   // Table 108
    {0x469, 0xD5, 0x1FFF6FFE, 0x1FFF7590, false, 0x4000, 0x18000, kNone},
    {0x447, 0x41, 0x1FF01FFE, 0x1FF80050, true, 0x1000, 0x5000, kNone},
    {0x447, 0xB2, 0x1FF01FFE, 0x1FF80050, true, 0x1400, 0x5000, kNone},
    {0x437, 0x40, 0x1FF01FFE, 0x1FF800D0, true, 0x1000, 0x14000, kDoubleNack},   // Table 161
    {0x415, 0x92, 0x1FFF6FFE, 0x1FFF7590, false, 0x3100, 0x18000, kNone},
    {0x415, 0xA3, 0x1FFF6FFE, 0x1FFF7590, false, 0x3000, 0x18000, kNone},
    {0x450, 0x92, 0x1FF1E7FE, 0x1FF1E800, false, 0x4100, 0x20000, kNone},
    {0x443, 0x51, 0x1FFF17FE, 0x1FFF7550, false, 0x0, 0x3000, kNone},   // C011 V5.1
    {0x495, 0xD5, 0x1FFF6FFE, 0x1FFF7590, false, 0x4000, 0xC000, {.unprotect_needs_power_cycle = true}},   // Table 184
};

}   // namespace

const LoaderProfile* find_loader(std::uint16_t product_id, std::uint8_t loader_id)
{
    for (const LoaderProfile& loader : kLoaders) {
        if (loader.product_id == product_id && (loader_id == 0 || loader.loader_id == loader_id)) {
            return &loader;
        }
    }
    return nullptr;
}
