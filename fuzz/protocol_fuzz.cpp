// The protocol and the operations against a device whose every reply comes
// from the input. Each operation ends with a result from its own list, and
// success means the device acknowledged every block: what was sent is the
// image, what was dumped is what came back, and a verify that passed read
// back what was sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/records.h"
#include "front/flow.h"
#include "image/memory_image.h"
#include "ops/operations.h"
#include "ops/transfer.h"
#include "tests/support/fake_port.h"
#include "tests/support/program_state.h"

namespace {

bool allowed(int result, std::initializer_list<int> codes)
{
    for (int code : codes)
        if (result == code)
            return true;
    return false;
}

// Every WRITE MEMORY block that the device acknowledged at all three steps,
// laid out by address, must rebuild the image.
void check_written(const AddressRange& range, const std::uint8_t* data)
{
    const std::uint32_t count = (range.high | 3) - range.low + 1;
    std::vector<bool> seen(count, false);
    const auto& events = fake_port.events;
    for (std::size_t i = 0; i + 5 < events.size(); ++i) {
        if (events[i].call != FakeCall::send || events[i].bytes != std::vector<std::uint8_t>{0x31, 0xCE})
            continue;
        const auto& address_frame = events[i + 2].bytes;
        const auto& data_frame = events[i + 4].bytes;
        if (address_frame.size() != 5 || events[i + 5].bytes != std::vector<std::uint8_t>{0x79})
            std::abort();
        const std::uint32_t address = std::uint32_t{address_frame[0]} << 24 | address_frame[1] << 16 |
                                      address_frame[2] << 8 | address_frame[3];
        if (address < range.low || address - range.low + data_frame.size() - 2 > count)
            continue;   // another range of the same run
        for (std::size_t k = 0; k + 2 < data_frame.size(); ++k) {
            if (data_frame[1 + k] != data[address - range.low + k])
                std::abort();
            seen[address - range.low + k] = true;
        }
    }
    for (bool b : seen)
        if (!b)
            std::abort();
}

// The data of every READ MEMORY: command, ACK, address, ACK, length, ACK, data.
std::vector<std::uint8_t> received_blocks()
{
    std::vector<std::uint8_t> received;
    const auto& events = fake_port.events;
    for (std::size_t i = 0; i + 6 < events.size(); ++i)
        if (events[i].call == FakeCall::send && events[i].bytes == std::vector<std::uint8_t>{0x11, 0xEE})
            received.insert(received.end(), events[i + 6].bytes.begin(), events[i + 6].bytes.end());
    return received;
}

// A GO that succeeded went to the flash base and was acknowledged at both
// steps, and no reset followed it: the program would have started twice.
void check_started()
{
    const auto& events = fake_port.events;
    std::size_t go = events.size();
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].call == FakeCall::send && events[i].bytes == std::vector<std::uint8_t>{0x21, 0xDE})
            go = i;
    if (go + 3 >= events.size() ||
        events[go + 2].bytes != std::vector<std::uint8_t>{0x08, 0x00, 0x00, 0x00, 0x08} ||
        events[go + 3].bytes != std::vector<std::uint8_t>{0x79})
        std::abort();
    // The reset line: DTR (bit 0 of the lines set), or RTS (bit 1) where
    // -c's bit value 4 swaps the lines.
    const std::uint32_t reset_bit = (settings.polarity & 4) != 0 ? 2 : 1;
    std::uint32_t reset = 0;
    for (std::size_t i = 0; i < go; ++i)
        if (events[i].call == FakeCall::set_lines)
            reset = events[i].value & reset_bit;
    for (std::size_t i = go; i < events.size(); ++i)
        if (events[i].call == FakeCall::set_lines && (events[i].value & reset_bit) != reset)
            std::abort();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    reset_program_state();
    const std::uint8_t operation = data[0] % 6;
    const std::uint8_t shape = data[1];
    settings.polarity = shape & 7;
    settings.verify = (data[0] / 6) % 2 != 0;
    // GO in place of the reset, after a write or a read.
    settings.go = operation < 4 && (data[0] / 12) % 2 != 0;
    settings.go_address = kFlashBase;
    fake_port.open_fails = (shape & 0xF0) == 0xF0;
    fake_port.replies.assign(data + 2, data + size);

    // A program of up to 1 KiB and a 16-byte option block, from the shape byte.
    const std::uint32_t program_size = 1 + (shape >> 2) * 17;
    for (std::uint32_t i = 0; i < program_size; ++i)
        store_byte(kFlashBase + i, static_cast<std::uint8_t>(i * 7 + shape));
    for (std::uint32_t i = 0; i < 14; ++i)
        store_byte(0x1FFFF800 + i, static_cast<std::uint8_t>(0xA5 ^ i));

    int result;
    switch (operation) {
    case 0:
    case 1:
    case 2: {
        const WritePlan plan = operation + 1;
        result = run_write_operation(plan);
        if (!allowed(result, {0, 3, 4, 5, 6}))
            std::abort();
        if (result == 0 && (plan & kPlanProgram) != 0)
            check_written(memory_image.program_range, memory_image.flash);
        // A verify that passed read back exactly the bytes sent.
        if (result == 0 && settings.verify && (plan & kPlanProgram) != 0) {
            const std::vector<std::uint8_t> received = received_blocks();
            if (received.size() != sent_count(memory_image.program_range) ||
                std::memcmp(received.data(), memory_image.flash, received.size()) != 0)
                std::abort();
        }
        if (result == 0 && (plan & kPlanOptions) != 0)
            check_written(memory_image.option_range, memory_image.option_block);
        break;
    }
    case 3: {
        settings.read_start = kFlashBase;
        settings.read_count = 1 + shape * 3u;
        result = run_read_operation();
        if (!allowed(result, {0, 3, 5, 6}) && !(settings.go && result == 4))
            std::abort();
        if (result == 0) {
            const std::vector<std::uint8_t> received = received_blocks();
            if (received.size() != settings.read_count ||
                std::memcmp(received.data(), memory_image.flash, settings.read_count) != 0)
                std::abort();
        }
        break;
    }
    default:
        settings.protection_mode = operation == 4 ? ProtectionMode::lock : ProtectionMode::unlock;
        result = run_protection_operation();
        if (!allowed(result, {0, 4, 5, 6}))
            std::abort();
        break;
    }
    if (result == 0 && settings.go)
        check_started();
    return 0;
}
