#include "chip/boot_loaders.h"

// Sources, by the chip maker's document numbers:
//   AN2606 Rev 70  Table 3 "Embedded bootloaders": each part's ID bytes and
//                  where system memory keeps them ("NA": none). Table 226
//                  "Bootloader device-dependent parameters": the RAM each ID
//                  takes for READ MEMORY, WRITE MEMORY and GO. The per-device
//                  "bootloader versions" tables: the known limitations.
//   CMSIS device headers (STMicroelectronics/cmsis_device_xx): UID_BASE.
//   RM0038 31.2 (L1): the unique ID's third word at offset 0x14.
// Table 226 gives RAM only for the IDs it lists; a version known from its
// limitations alone carries none, and nothing is checked against it. Where
// Table 3 and Table 226 give different IDs for a part, both are listed.

namespace {

constexpr std::uint32_t kF0Uid = 0x1FFFF7AC;   // F0 and F3 headers
constexpr std::uint32_t kF1Uid = 0x1FFFF7E8;
constexpr std::uint32_t kF4Uid = 0x1FFF7A10;   // F2 and F4 headers
constexpr std::uint32_t kG0Uid = 0x1FFF7590;   // G0, G4, L4, WB and WL headers

constexpr std::uint32_t kF0Id = 0x1FFFF7A6;
constexpr std::uint32_t kF3Id = 0x1FFFF796;   // also F030xC and F09x
constexpr std::uint32_t kF0UsbId = 0x1FFFF6A6;
constexpr std::uint32_t kF1Id = 0x1FFFF7D6;
constexpr std::uint32_t kF40xId = 0x1FFF77DE;   // F2 and F40x/41x
constexpr std::uint32_t kF4Id = 0x1FFF76DE;     // the other F4
constexpr std::uint32_t kF7Id = 0x1FF0EDBE;
constexpr std::uint32_t kG0Id = 0x1FFF6FFE;   // G07x, G4, L4, WB
constexpr std::uint32_t kL0Id = 0x1FF00FFE;   // L0 but L07x, L1 categories 1 and 2
constexpr std::uint32_t kL0LargeId = 0x1FF01FFE;

constexpr std::uint8_t kF40xCcm = kCcmOffAfterGo;

constexpr DeviceSignature kSignatures[] = {
    // F0 (Tables 30, 32, 34, 36-44): the F03x V1.0 and F05x V2.1 send two NACKs.
    {0x444, kF0Id, kF0Uid, false, 1, {{0x10, kTwoNacks, {{0x20000800, 0x20000FFF}}}}},
    {0x440, kF0Id, kF0Uid, false, 1, {{0x21, kTwoNacks, {{0x20000800, 0x20001FFF}}}}},
    {0x442, kF3Id, kF0Uid, false, 2, {{0x52, 0, {{0x20001800, 0x20007FFF}}}, {0x50, 0, {}}}},
    {0x445, kF0UsbId, kF0Uid, false, 2, {{0xA1, 0, {}}, {0xA2, 0, {}}}},
    {0x448,
     kF0UsbId,
     kF0Uid,
     false,
     3,
     {{0xA1, 0, {{0x20001800, 0x20003FFF}}}, {0xA2, 0, {}}, {0xA3, 0, {}}}},
    // F1: no ID byte but on the value line and XL density (Table 3).
    {0x412, 0, kF1Uid, false, 1, {{0, 0, {{0x20000200, 0x200027FF}}}}},
    {0x410, 0, kF1Uid, false, 1, {{0, 0, {{0x20000200, 0x20004FFF}}}}},
    {0x414, 0, kF1Uid, false, 1, {{0, 0, {{0x20000200, 0x2000FFFF}}}}},
    {0x420, kF1Id, kF1Uid, false, 1, {{0x10, 0, {{0x20000200, 0x20001FFF}}}}},
    {0x428, kF1Id, kF1Uid, false, 1, {{0x10, 0, {{0x20000200, 0x20007FFF}}}}},
    {0x418, 0, kF1Uid, false, 1, {{0, 0, {{0x20001000, 0x2000FFFF}}}}},
    {0x430, kF1Id, kF1Uid, false, 1, {{0x21, 0, {{0x20000800, 0x20017FFF}}}}},
    // F2 (Tables 52, 54): V3.3 sends two NACKs.
    {0x411,
     kF40xId,
     kF4Uid,
     false,
     3,
     {{0x20, 0, {{0x20002000, 0x2001FFFF}}}, {0x32, 0, {}}, {0x33, kTwoNacks, {{0x20002000, 0x2001FFFF}}}}},
    // F3 (Tables 56-72): nothing a host works round over the USART.
    {0x432,
     kF0Id,
     kF0Uid,
     false,
     2,
     {{0x41, 0, {{0x20001400, 0x20007FFF}}}, {0x50, 0, {{0x20001000, 0x20007FFF}}}}},
    {0x422,
     kF3Id,
     kF0Uid,
     false,
     2,
     {{0x41, 0, {{0x20001400, 0x20009FFF}}}, {0x50, 0, {{0x20001400, 0x20009FFF}}}}},
    {0x439,
     kF3Id,
     kF0Uid,
     false,
     2,
     {{0x40, 0, {{0x20001800, 0x20003FFF}}}, {0x50, 0, {{0x20001800, 0x20003FFF}}}}},
    {0x438, kF3Id, kF0Uid, false, 1, {{0x50, 0, {{0x20001800, 0x20002FFF}}}}},
    {0x446,
     kF3Id,
     kF0Uid,
     false,
     2,
     {{0x40, 0, {{0x20001800, 0x2000FFFF}}}, {0x50, 0, {{0x20001800, 0x2000FFFF}}}}},
    // F40x/41x (Tables 74, 76): V3.0, V3.1 and V9.0 clock the CCM RAM off at
    // GO; V3.1 and V9.0 send two NACKs. V9.0's ID is 0x90 (Table 76).
    {0x413,
     kF40xId,
     kF4Uid,
     false,
     4,
     {{0x30, kF40xCcm, {}},
      {0x31, kTwoNacks | kF40xCcm, {{0x20002000, 0x2001FFFF}}},
      {0x90, kTwoNacks | kF40xCcm, {}},
      {0x91, 0, {{0x20003000, 0x2001FFFF}}}}},
    // F42x/43x (Tables 90, 92) and F469/479 (Table 96) clock the CCM RAM
    // off at GO in every listed version; the other F4 have no CCM RAM.
    {0x419,
     kF4Id,
     kF4Uid,
     false,
     3,
     {{0x70, kF40xCcm, {{0x20003000, 0x2002FFFF}}},
      {0x90, kF40xCcm, {}},
      {0x91, kF40xCcm, {{0x20003000, 0x2002FFFF}}}}},
    {0x423, kF4Id, kF4Uid, false, 1, {{0xD1, 0, {{0x20003000, 0x2000FFFF}}}}},
    {0x433, kF4Id, kF4Uid, false, 1, {{0xD1, 0, {{0x20003000, 0x20017FFF}}}}},
    {0x458, kF4Id, kF4Uid, false, 1, {{0xB1, 0, {{0x20003000, 0x20007FFF}}}}},
    {0x431, kF4Id, kF4Uid, false, 1, {{0xD0, 0, {{0x20003000, 0x2001FFFF}}}}},
    {0x441, kF4Id, kF4Uid, false, 2, {{0x90, 0, {{0x20003000, 0x2003FFFF}}}, {0x91, 0, {}}}},
    {0x421, kF4Id, kF4Uid, false, 1, {{0x90, 0, {{0x20003000, 0x2001FFFF}}}}},
    {0x434, kF4Id, kF4Uid, false, 1, {{0x90, kF40xCcm, {{0x20003000, 0x2005FFFF}}}}},
    {0x463, kF4Id, kF4Uid, false, 1, {{0x90, 0, {{0x20003000, 0x2004FFFF}}}}},
    // F7
    {0x452, kF7Id, 0x1FF07A10, false, 1, {{0x90, 0, {{0x20004000, 0x2003FFFF}}}}},
    {0x449,
     kF7Id,
     0x1FF0F420,
     false,
     2,
     {{0x70, 0, {{0x20004000, 0x2004FFFF}}}, {0x90, 0, {{0x20004000, 0x2004FFFF}}}}},
    {0x451, kF7Id, 0x1FF0F420, false, 1, {{0x93, 0, {{0x20004000, 0x2007FFFF}}}}},
    // G0 (Tables 106-114): G07x V11.2 does not launch new option bytes, V11.3
    // does not wait for a page erase; V11.3 (section 48.3.1), the G0B0's
    // V13.0 (Table 110) and the G0B1's V9.2 (Table 112) clear the empty-check
    // flag as they start.
    {0x466, 0x1FFF1FFE, kG0Uid, false, 1, {{0x54, 0, {{0x20001000, 0x20001FFF}}}}},
    {0x456, 0x1FFF1FFE, kG0Uid, false, 1, {{0x51, 0, {{0x20001000, 0x20002000}}}}},
    {0x460,
     kG0Id,
     kG0Uid,
     false,
     3,
     {{0xB2, kOptionLaunchMissing, {}},
      {0xB3, kEraseNotWaited | kResetsStrandEmptyFlash, {}},
      {0xB4, 0, {{0x20002700, 0x20009000}}}}},
    {0x467,
     0x1FFF9FFE,
     kG0Uid,
     false,
     2,
     {{0xD0, kResetsStrandEmptyFlash, {{0x20004000, 0x20020000}}},
      {0x92, kResetsStrandEmptyFlash, {{0x20004000, 0x20020000}}}}},
    // G4
    {0x468, kG0Id, kG0Uid, false, 1, {{0xD4, 0, {{0x20004000, 0x20005800}}}}},
    {0x469, kG0Id, kG0Uid, false, 1, {{0xD5, 0, {{0x20004000, 0x20018000}}}}},
    {0x479, kG0Id, kG0Uid, false, 1, {{0xD2, 0, {{0x20004000, 0x2001C000}}}}},
    // H5: Table 3 puts the H523/533's ID byte at the H503's address, outside
    // its own system memory (Table 226): none is read there.
    {0x474, 0x0BF8FFFE, 0x08FFF800, false, 2, {{0xE1, 0, {{0x20004000, 0x20007FFF}}}, {0xE2, 0, {}}}},
    {0x478, 0, 0x08FFF800, false, 1, {{0xE2, 0, {{0x20004000, 0x20043FFF}}}}},
    {0x484, 0x0BF9FAFE, 0x08FFF800, false, 1, {{0xE5, 0, {{0x20000000, 0x2009FFFF}}}}},
    // H7 (Table 136): H74x/75x V9.0 to V9.2 fail GO with a stack pointer
    // within 16 bytes of the end of its RAM.
    {0x483,
     0x1FF1E7FE,
     0x1FF1E800,
     false,
     1,
     {{0x93, 0, {{0x20004100, 0x2001FFFF}, {0x24004000, 0x2404FFFF}}}}},
    {0x450,
     0x1FF1E7FE,
     0x1FF1E800,
     false,
     3,
     {{0x90, kStackBelowRamEnd, {}},
      {0x91, kStackBelowRamEnd, {}},
      {0x92, kStackBelowRamEnd, {{0x20004100, 0x2001FFFF}, {0x24005000, 0x2407FFFF}}}}},
    {0x480,
     0x1FF13FFE,
     0x08FFF800,
     false,
     1,
     {{0x92, 0, {{0x20004100, 0x2001FFFF}, {0x24034000, 0x2407FFFF}}}}},
    // L0: the unique ID as on the L1, its third word at +0x14.
    {0x457, kL0Id, 0x1FF80050, true, 1, {{0xC3, 0, {}}}},
    {0x425, kL0Id, 0x1FF80050, true, 1, {{0xC0, 0, {{0x20001000, 0x20001FFF}}}}},
    {0x417, kL0Id, 0x1FF80050, true, 1, {{0xC0, 0, {{0x20001000, 0x20001FFF}}}}},
    {0x447,
     kL0LargeId,
     0x1FF80050,
     true,
     2,
     {{0x41, 0, {{0x20001000, 0x20004FFF}}}, {0xB2, 0, {{0x20001400, 0x20004FFF}}}}},
    // L1 (Tables 153-161): V4.0 on categories 3 and 6, V4.5 on category 4
    // send two NACKs. The unique ID lies at 0x1FF80050 on categories 1 and 2,
    // 0x1FF800D0 on 3 to 6.
    {0x416, kL0Id, 0x1FF80050, true, 1, {{0x20, 0, {{0x20000800, 0x20003FFF}}}}},
    {0x429, kL0Id, 0x1FF80050, true, 1, {{0x20, 0, {{0x20001000, 0x20007FFF}}}}},
    {0x427, kL0LargeId, 0x1FF800D0, true, 1, {{0x40, kTwoNacks, {{0x20001000, 0x20007FFF}}}}},
    {0x436, kL0LargeId, 0x1FF800D0, true, 1, {{0x45, kTwoNacks, {{0x20001000, 0x2000BFFF}}}}},
    {0x437, kL0LargeId, 0x1FF800D0, true, 1, {{0x40, kTwoNacks, {{0x20001000, 0x20013FFF}}}}},
    // L4
    {0x464, kG0Id, kG0Uid, false, 1, {{0xD1, 0, {{0x20002100, 0x20008000}}}}},
    {0x435, kG0Id, kG0Uid, false, 1, {{0x91, 0, {{0x20003100, 0x2000BFFF}}}}},
    {0x462, kG0Id, kG0Uid, false, 1, {{0x92, 0, {{0x20003100, 0x2001FFFF}}}}},
    {0x415,
     kG0Id,
     kG0Uid,
     false,
     2,
     {{0xA3, 0, {{0x20003000, 0x20017FFF}}}, {0x92, 0, {{0x20003100, 0x20017FFF}}}}},
    {0x461, kG0Id, kG0Uid, false, 1, {{0x93, 0, {{0x20003100, 0x2003FFFF}}}}},
    {0x470, kG0Id, kG0Uid, false, 1, {{0x95, 0, {{0x20003200, 0x2009FFFF}}}}},
    {0x471, kG0Id, kG0Uid, false, 1, {{0x90, 0, {{0x20004000, 0x2004FFFF}}}}},
    // L5, U5: no CMSIS header at hand for their unique IDs.
    {0x472, 0x0BF97FFE, 0, false, 1, {{0x92, 0, {{0x20004000, 0x2003FFFF}}}}},
    {0x455, 0x0BF99EFE, 0, false, 1, {{0x91, 0, {{0x20004000, 0x2023FFFF}}}}},
    {0x482, 0x0BF99EFE, 0, false, 2, {{0x92, 0, {{0x20004000, 0x200BFFFF}}}, {0x93, 0, {}}}},
    {0x481, 0x0BF99EFE, 0, false, 1, {{0x92, 0, {{0x20004000, 0x2026FFFF}}}}},
    // WB (Table 184): V13.5's READOUT UNPROTECT waits for a power cycle.
    {0x494, kG0Id, kG0Uid, false, 1, {{0xB1, 0, {{0x20005000, 0x20040000}}}}},
    {0x495, kG0Id, kG0Uid, false, 1, {{0xD5, kUnprotectAfterPowerCycle, {{0x20004000, 0x2000BFFF}}}}},
    // WBA5: UID_BASE is FLASH_ENGY_BASE + 0x200, 0x0BF88000 + 0x8500 + 0x200.
    {0x492,
     0x0BF8FEFE,
     0x0BF90700,
     false,
     2,
     {{0xB0, 0, {{0x20001800, 0x20001FFF}}}, {0xB1, 0, {{0x20001800, 0x20001FFF}}}}},
    // WL: UID_BASE is ENGI_BYTES_BASE + 0x190, 0x1FFF7400 + 0x190.
    {0x497, 0x1FFF3EFE, kG0Uid, false, 1, {{0xC4, 0, {{0x20002000, 0x2000FFFF}}}}},
    // C0: Table 226's C031 range ends below its start, so none is taken.
    {0x443, 0x1FFF17FE, 0x1FFF7550, false, 1, {{0x51, 0, {{0x20000000, 0x20002FFF}}}}},
    {0x453, 0x1FFF17FE, 0x1FFF7550, false, 1, {{0x52, 0, {}}}},
    // C051 V11.0 (Table 15) and C071 V13.1 (Table 17) clear the empty-check
    // flag as they start. Neither is in the parts table; no header at hand
    // gives their unique IDs.
    {0x44C, 0x1FFF2FFE, 0, false, 1, {{0xB0, kResetsStrandEmptyFlash, {{0x20001400, 0x20002FFF}}}}},
    {0x493, 0x1FFF67FE, 0, false, 1, {{0xD1, kResetsStrandEmptyFlash, {{0x20002300, 0x20005FFF}}}}},
};

bool given(const RamRange& range)
{
    return range.high != 0;
}

bool range_holds(const LoaderVersion& version, std::uint32_t low, std::uint32_t high)
{
    for (const RamRange& range : version.ram)
        if (given(range) && low >= range.low && high <= range.high)
            return true;
    return false;
}

bool has_ranges(const LoaderVersion& version)
{
    return given(version.ram[0]);
}

}   // namespace

const DeviceSignature* find_signature(std::uint16_t product_id)
{
    for (const DeviceSignature& signature : kSignatures)
        if (signature.product_id == product_id)
            return &signature;
    return nullptr;
}

const LoaderVersion* find_version(const DeviceSignature& signature, std::uint8_t id)
{
    for (std::uint8_t i = 0; i < signature.version_count; ++i)
        if (signature.versions[i].id == id)
            return &signature.versions[i];
    return nullptr;
}

std::uint8_t limitations_of(const DeviceSignature& signature, const LoaderVersion* version)
{
    if (version != nullptr)
        return version->limitations;
    std::uint8_t any = 0;
    for (std::uint8_t i = 0; i < signature.version_count; ++i)
        any |= signature.versions[i].limitations;
    return any;
}

bool ram_accepted(const DeviceSignature& signature, const LoaderVersion* version, std::uint32_t low,
                  std::uint32_t high)
{
    if (version != nullptr)
        return !has_ranges(*version) || range_holds(*version, low, high);
    for (std::uint8_t i = 0; i < signature.version_count; ++i) {
        const LoaderVersion& listed = signature.versions[i];
        if (!has_ranges(listed) || range_holds(listed, low, high))
            return true;
    }
    return false;
}

std::uint32_t ram_range_end(const DeviceSignature& signature, std::uint32_t address)
{
    for (std::uint8_t i = 0; i < signature.version_count; ++i)
        for (const RamRange& range : signature.versions[i].ram)
            if (given(range) && address >= range.low && address <= range.high)
                return range.high;
    return 0;
}

unsigned version_major(std::uint8_t id)
{
    return id >> 4u;
}

unsigned version_minor(std::uint8_t id)
{
    return id & 0x0Fu;
}

void unique_id_words(const DeviceSignature& signature, const std::uint8_t* bytes, std::uint32_t words[3])
{
    const std::uint32_t offsets[3] = {0, 4, signature.uid_split ? 0x14u : 8u};
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* word = bytes + offsets[i];
        words[i] = static_cast<std::uint32_t>(word[3]) << 24 | static_cast<std::uint32_t>(word[2]) << 16 |
                   static_cast<std::uint32_t>(word[1]) << 8 | word[0];
    }
}

std::size_t signature_count()
{
    return sizeof kSignatures / sizeof kSignatures[0];
}

const DeviceSignature& signature_at(std::size_t index)
{
    return kSignatures[index];
}
