#include "tests/support/scripted_boot_loader.h"

#include <algorithm>

#include "tests/support/fake_port.h"

namespace {

constexpr std::uint8_t kAckByte = 0x79;
constexpr std::uint8_t kNackByte = 0x1F;

bool takes(const ScriptedBootLoader& device, std::uint8_t code)
{
    return std::find(device.commands.begin(), device.commands.end(), code) != device.commands.end();
}

// The failure set for this occurrence of the step, if any.
const Failure* failure(const ScriptedBootLoader& device, ScriptStep step, int occurrence)
{
    for (const Failure& f : device.failures)
        if (f.step == step && occurrence >= f.occurrence && occurrence < f.occurrence + f.count)
            return &f;
    return nullptr;
}

// Counts the step and answers it: ACK, or the failure set for this
// occurrence. True when the device acknowledged.
bool answer(ScriptedBootLoader& device, ScriptStep step)
{
    const int occurrence = device.seen[static_cast<int>(step)]++;
    if (const Failure* f = failure(device, step, occurrence)) {
        if (f->fault == Fault::stray || f->fault == Fault::noise)
            fake_reply({0x00});
        if (f->fault == Fault::stray) {
            fake_reply({kAckByte});
            return true;
        }
        if (f->fault == Fault::nack || f->fault == Fault::late_second_nack)
            fake_reply({kNackByte});
        if (f->fault == Fault::late_second_nack) {
            fake_port.late_replies.push_back(kNackByte);
            fake_port.late_at_ms = fake_port.clock_ms + 30;
            device.late_nack_due = true;
        }
        return false;
    }
    fake_reply({kAckByte});
    return true;
}

// Answers a step that ends once the device's work is done, work_ms later.
// True when it acknowledged.
bool answer_after(ScriptedBootLoader& device, ScriptStep step, std::uint32_t work_ms)
{
    const std::size_t before = fake_port.replies.size();
    const bool acknowledged = answer(device, step);
    fake_port.late_replies.assign(fake_port.replies.begin() + static_cast<long>(before),
                                  fake_port.replies.end());
    fake_port.replies.resize(before);
    fake_port.late_at_ms = fake_port.clock_ms + work_ms;
    return acknowledged;
}

// Answers a step that ends once the flash is erased (or the protection
// state is in place): device.erase_ms later.
void answer_when_done(ScriptedBootLoader& device, ScriptStep step)
{
    answer_after(device, step, device.erase_ms);
}

bool in_option_window(std::uint32_t address)
{
    return address >= 0x1FF80000 && address <= 0x1FFFFFFF;
}

// A frame the device cannot take: a wrong checksum, length or command.
void refuse(ScriptedBootLoader& device)
{
    ++device.bad_frames;
    fake_reply({kNackByte});
}

bool address_frame(const std::vector<std::uint8_t>& frame, std::uint32_t& address)
{
    if (frame.size() != 5 || (frame[0] ^ frame[1] ^ frame[2] ^ frame[3]) != frame[4])
        return false;
    address = static_cast<std::uint32_t>(frame[0]) << 24 | static_cast<std::uint32_t>(frame[1]) << 16 |
              static_cast<std::uint32_t>(frame[2]) << 8 | frame[3];
    return true;
}

// N - 1, N bytes and the XOR of all of them, as WRITE MEMORY's data and
// WRITE PROTECT's codes come: the checksum covers the count too, so all of
// it XORs to 0.
bool counted_frame(const std::vector<std::uint8_t>& frame)
{
    std::uint8_t check = 0;
    for (std::uint8_t b : frame)
        check ^= b;
    return frame.size() >= 3 && frame.size() == frame[0] + 3u && check == 0;
}

// An erase parameter that lists pages: N - 1, then N numbers (one byte
// each after ERASE, two after EXTENDED ERASE, most significant first), then
// the XOR of all bytes before it.
bool page_list(std::uint8_t code, const std::vector<std::uint8_t>& frame, std::vector<std::uint16_t>& pages)
{
    const std::size_t width = code == 0x43 ? 1 : 2;
    if (frame.size() < width + width + 1)
        return false;
    const std::size_t count = (width == 1 ? frame[0] : (frame[0] << 8 | frame[1])) + 1u;
    if (frame.size() != width * (count + 1) + 1 || (width == 2 && count >= 0xFFF0))
        return false;
    std::uint8_t check = 0;
    for (std::uint8_t b : frame)
        check ^= b;
    if (check != 0)
        return false;
    for (std::size_t i = width; i + 1 < frame.size(); i += width)
        pages.push_back(static_cast<std::uint16_t>(width == 1 ? frame[i] : (frame[i] << 8 | frame[i + 1])));
    return true;
}

void command(ScriptedBootLoader& device, const std::vector<std::uint8_t>& frame)
{
    if (frame.size() == 1 && frame[0] == 0x7F) {
        if (fake_port.clock_ms < std::max(fake_port.dtr_changed_at_ms, device.reset_at_ms) + device.startup_ms)
            ++device.early_syncs;
        else
            answer(device, ScriptStep::sync);
        return;
    }
    if (frame.size() != 2 || frame[1] != (frame[0] ^ 0xFF) || !takes(device, frame[0])) {
        refuse(device);
        return;
    }
    switch (frame[0]) {
    case 0x00:
        if (answer(device, ScriptStep::get)) {
            fake_port.replies.push_back(static_cast<std::uint8_t>(device.commands.size()));
            fake_port.replies.push_back(device.version);
            fake_port.replies.insert(fake_port.replies.end(), device.commands.begin(), device.commands.end());
            fake_reply({kAckByte});
        }
        break;
    case 0x02:
        if (!device.product_id) {
            refuse(device);
        } else if (answer(device, ScriptStep::get_id)) {
            fake_port.replies.push_back(1);
            fake_port.replies.push_back(static_cast<std::uint8_t>(*device.product_id >> 8));
            fake_port.replies.push_back(static_cast<std::uint8_t>(*device.product_id));
            fake_reply({kAckByte});
        }
        break;
    case 0x43:
    case 0x44:
        if (answer(device, ScriptStep::erase_command)) {
            device.erase_code = frame[0];
            device.expecting = ScriptStep::erase_parameter;
        }
        break;
    case 0x82:
    case 0x92:
        if (answer(device, ScriptStep::protect_command)) {
            answer_when_done(device, ScriptStep::protect_done);
            if (frame[0] == 0x92)
                device.reset_at_ms = fake_port.late_at_ms + device.unprotect_erase_ms;
        }
        break;
    case 0x63:
        if (answer(device, ScriptStep::write_protect_command))
            device.expecting = ScriptStep::write_protect_codes;
        break;
    case 0x73:
        if (answer(device, ScriptStep::write_protect_command)) {
            ++device.unprotects;
            answer_when_done(device, ScriptStep::write_protect_done);
        }
        break;
    case 0x31:
        if (answer(device, ScriptStep::write_command))
            device.expecting = ScriptStep::write_address;
        break;
    case 0x11:
        if (answer(device, ScriptStep::read_command))
            device.expecting = ScriptStep::read_address;
        break;
    case 0x21:
        if (answer(device, ScriptStep::go_command))
            device.expecting = ScriptStep::go_address;
        break;
    default:
        refuse(device);   // listed, but not a command the link uses
        break;
    }
}

void frame_received(ScriptedBootLoader& device, const std::vector<std::uint8_t>& frame)
{
    const ScriptStep step = device.expecting;
    device.expecting = ScriptStep::none;
    switch (step) {
    case ScriptStep::erase_parameter: {
        const std::vector<std::uint8_t> mass = device.erase_code == 0x43
                                                   ? std::vector<std::uint8_t>{0xFF, 0x00}
                                                   : std::vector<std::uint8_t>{0xFF, 0xFF, 0x00};
        if (frame == mass) {
            answer_when_done(device, step);
            return;
        }
        std::vector<std::uint16_t> pages;
        if (!page_list(device.erase_code, frame, pages))
            return refuse(device);
        device.erased.push_back(pages);
        device.units_erased = true;
        answer_when_done(device, step);
        return;
    }
    case ScriptStep::write_protect_codes: {
        if (!counted_frame(frame))
            return refuse(device);
        device.protected_codes.push_back({frame.begin() + 1, frame.end() - 1});
        answer_when_done(device, ScriptStep::write_protect_done);
        return;
    }
    case ScriptStep::go_address:
        if (!address_frame(frame, device.address))
            return refuse(device);
        if (answer(device, step))
            device.started.push_back(device.address);
        return;
    case ScriptStep::write_address:
    case ScriptStep::read_address:
        if (!address_frame(frame, device.address))
            return refuse(device);
        if (answer(device, step))
            device.expecting =
                step == ScriptStep::write_address ? ScriptStep::write_data : ScriptStep::read_length;
        return;
    case ScriptStep::write_data: {
        if (!counted_frame(frame))
            return refuse(device);
        if (in_option_window(device.address)) {
            // Programmed before the ACK; then the device resets itself.
            if (!answer_after(device, step, device.option_write_ms))
                return;
            device.reset_at_ms = fake_port.late_at_ms;
        } else if (!answer(device, step)) {
            return;
        }
        device.written.push_back({device.address, {frame.begin() + 1, frame.end() - 1}});
        for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
            const std::uint32_t address = device.address + static_cast<std::uint32_t>(i - 1);
            if (address >= device.dropped_low && address <= device.dropped_high)
                continue;
            device.stored[address] =
                static_cast<std::uint8_t>(address == device.flipped_address ? frame[i] ^ 1 : frame[i]);
        }
        return;
    }
    case ScriptStep::read_length: {
        if (frame.size() != 2 || frame[1] != (frame[0] ^ 0xFF))
            return refuse(device);
        if (!answer(device, step))
            return;
        const std::uint32_t n = frame[0] + 1u;
        const int occurrence = device.seen[static_cast<int>(ScriptStep::read_data)]++;
        std::uint32_t sent = n;
        if (const Failure* f = failure(device, ScriptStep::read_data, occurrence))
            sent = f->fault == Fault::short_block ? n - 1 : 0;
        MemoryBlock block{device.address, {}};
        for (std::uint32_t i = 0; i < sent; ++i) {
            const auto stored = device.stored.find(device.address + i);
            block.data.push_back(stored != device.stored.end() ? stored->second
                                 : device.units_erased && device.address + i < 0x10000000u
                                     ? device.erased_value
                                     : device_byte(device.address + i));
        }
        fake_port.replies.insert(fake_port.replies.end(), block.data.begin(), block.data.end());
        device.read.push_back(block);
        return;
    }
    default:
        command(device, frame);
        return;
    }
}

}   // namespace

std::uint8_t device_byte(std::uint32_t address)
{
    if ((address >= 0x1FFFF800 && address < 0x1FFFF810) || (address >= 0x1FFFC000 && address < 0x1FFFC010))
        return 0xFF;
    return static_cast<std::uint8_t>(address ^ (address >> 8) ^ (address >> 16));
}

void store_little_endian(ScriptedBootLoader& device, std::uint32_t address, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        device.stored[address + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void attach(ScriptedBootLoader& device)
{
    fake_port.on_send = [&device](const std::vector<std::uint8_t>& frame) {
        // A late second NACK the link did not wait for is on the line by
        // now, ahead of the answer to this frame.
        if (device.late_nack_due) {
            device.late_nack_due = false;
            if (!fake_port.late_replies.empty()) {
                fake_port.late_replies.clear();
                fake_reply({kNackByte});
            }
        }
        frame_received(device, frame);
    };
}

std::vector<std::uint8_t> joined(const std::vector<MemoryBlock>& blocks)
{
    std::vector<std::uint8_t> all;
    for (const MemoryBlock& block : blocks)
        all.insert(all.end(), block.data.begin(), block.data.end());
    return all;
}
