#include "sim/device.h"

#include <algorithm>

#include "sim/board_swap.h"
#include "sim/commands.h"
#include "sim/write_protection.h"

namespace {

// A long GET reply: one code more than a host can take.
constexpr std::size_t kLongGetCount = 19;

// A pty drops what its slave has not read yet when the master closes: a
// line that fails after part of an answer (half a block, the first ACK of a
// protection command) gives the host this long to take what did get through.
constexpr std::uint32_t kLingerMs = 100;

struct Session {
    const SimOptions& options;
    DeviceMemory& memory;
    BootState& boot;
    Wire& wire;
    EventLog& log;
    SessionFaults faults;
    bool deaf = false;   // answers nothing more until the host reopens the port
    RxResult end = RxResult::byte;
    // A boot loader that does not wait for its page erase: the flash is
    // still erasing until then.
    WireClock::time_point flash_busy_until{};
};

// The memory an address falls in, and how many bytes it has from there on.
enum class Area { flash, options, ram, read_only };

struct Target {
    std::uint8_t* bytes = nullptr;   // nullptr: unmapped
    std::size_t room = 0;
    Area area = Area::read_only;
};

// The flash is kept as bank 1 then bank 2. Bank 2 follows bank 1 on the
// device too, unless the part keeps it at an address of its own: then the
// addresses between the banks hold nothing.
bool flash_offset(const SimOptions& options, std::uint32_t address, std::size_t& offset, std::size_t& room)
{
    const std::size_t bank1 = options.bank2_base != 0 ? options.bank_size : options.flash_size;
    if (address >= kFlashBase && address - kFlashBase < bank1) {
        offset = address - kFlashBase;
        room = bank1 - offset;
        return true;
    }
    if (options.bank2_base != 0 && address >= options.bank2_base &&
        address - options.bank2_base < options.flash_size - options.bank_size) {
        offset = options.bank_size + (address - options.bank2_base);
        room = options.flash_size - offset;
        return true;
    }
    return false;
}

std::uint32_t flash_address(const SimOptions& options, std::size_t offset)
{
    if (options.bank2_base != 0 && offset >= options.bank_size) {
        return options.bank2_base + static_cast<std::uint32_t>(offset - options.bank_size);
    }
    return kFlashBase + static_cast<std::uint32_t>(offset);
}

// The part of an area of size bytes at base that address falls in, if it does.
bool in_area(std::uint8_t* data, std::size_t size, std::uint32_t base, std::uint32_t address, Area area,
             Target& target)
{
    if (address < base || address - base >= size) {
        return false;
    }
    const std::size_t offset = address - base;
    target = {data + offset, size - offset, area};
    return true;
}

bool in_flash(DeviceMemory& memory, const SimOptions& options, std::uint32_t address, Target& target)
{
    std::size_t offset = 0;
    std::size_t room = 0;
    if (!flash_offset(options, address, offset, room)) {
        return false;
    }
    target = {memory.flash.data() + offset, room, Area::flash};
    return true;
}

Target locate(DeviceMemory& memory, const SimOptions& options, std::uint32_t address)
{
    Target target;
    const std::uint32_t ram_low = kRamBase + options.ram_reserved;
    const bool found =
        in_flash(memory, options, address, target) ||
        in_area(memory.option_bytes.data(), options.option_size, options.option_base, address, Area::options,
                target) ||
        (options.option2_base != 0 &&
         in_area(memory.option_bytes.data() + options.option_size, options.option_size, options.option2_base,
                 address, Area::options, target)) ||
        in_area(memory.flash_size_register.data(), memory.flash_size_register.size(),
                options.flash_size_register, address, Area::read_only, target) ||
        (options.loader_id_address != 0 &&
         in_area(memory.loader_id_block.data(), memory.loader_id_block.size(),
                 options.loader_id_address - static_cast<std::uint32_t>(memory.loader_id_block.size() - 1),
                 address, Area::read_only, target)) ||
        (!memory.uid.empty() &&
         in_area(memory.uid.data(), memory.uid.size(), options.uid_address, address, Area::read_only, target)) ||
        // The boot loader's own RAM below ram_low is refused.
        (memory.ram.size() > options.ram_reserved &&
         in_area(memory.ram.data() + options.ram_reserved, memory.ram.size() - options.ram_reserved, ram_low,
                 address, Area::ram, target));
    return found ? target : Target{};
}

bool take(Session& session, std::uint8_t& value)
{
    session.end = wire_receive(session.wire, value);
    return session.end == RxResult::byte;
}

bool take_bytes(Session& session, std::vector<std::uint8_t>& out, std::size_t count)
{
    out.resize(count);
    for (std::uint8_t& value : out) {
        if (!take(session, value)) {
            return false;
        }
    }
    return true;
}

std::uint8_t xor_of(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t sum = 0;
    for (const std::uint8_t value : bytes) {
        sum ^= value;
    }
    return sum;
}

// The stray byte a stray-at fault adds to this step, logged once it is sent.
StrayByte* stray_of(Session& session)
{
    return session.faults.stray ? &*session.faults.stray : nullptr;
}

void log_stray(Session& session)
{
    if (session.faults.stray && session.faults.stray->sent) {
        log_fault(session.log, session.faults.stray_name.c_str());
        session.faults.stray.reset();
    }
}

void reply(Session& session, const std::vector<std::uint8_t>& bytes, std::uint32_t work_ms = 0)
{
    wire_reply(session.wire, bytes.data(), bytes.size(), work_ms, stray_of(session));
    log_stray(session);
}

void ack(Session& session, std::uint32_t work_ms = 0)
{
    reply(session, {kAck}, work_ms);
}

void nack(Session& session, const char* why)
{
    log_nack(session.log, why);
    reply(session, {kNack});
}

void go_deaf(Session& session, const char* fault)
{
    log_fault(session.log, fault);
    session.deaf = true;
}

void apply_fault(Session& session, const StepFault& fault, std::uint32_t linger_ms = 0)
{
    switch (fault.kind) {
    case StepFaultKind::nack:
        nack(session, fault.name.c_str());
        break;
    case StepFaultKind::silent:
        go_deaf(session, fault.name.c_str());
        break;
    case StepFaultKind::hangup:
        log_fault(session.log, fault.name.c_str());
        wire_close(session.wire, linger_ms);
        break;
    case StepFaultKind::stray:   // besides the answer, not in its place: see reply
        break;
    }
}

// Counts the step and lets a fault answer it in the device's place: true
// when one did, and the command is over.
bool faulted(Session& session, SimStep step)
{
    const StepFault* fault = fault_at(session.faults, step);
    if (fault == nullptr) {
        return false;
    }
    apply_fault(session, *fault);
    return true;
}

// The flash or the option bytes are being programmed: the USART is not
// read, and whatever the host sends meanwhile is lost.
void busy(Session& session, std::uint32_t work_ms)
{
    if (const std::size_t lost = wire_busy(session.wire, work_ms, stray_of(session)); lost != 0) {
        log_overrun(session.log, lost);
    }
    log_stray(session);
}

// Protection changes and option writes restart the device in its boot
// loader, which then waits for a new synchronisation byte.
void self_reset(Session& session)
{
    // Some boot loaders do not reset after the change (AN3155): this one
    // stays synchronised, and the change takes effect all the same.
    if (session.faults.given.no_self_reset) {
        log_fault(session.log, "no-self-reset");
        return;
    }
    if (session.faults.given.hangup_at_self_reset) {
        log_fault(session.log, "hangup-at-self-reset");
        wire_close(session.wire, kLingerMs);
        return;
    }
    log_event(session.log, "reset");
    session.boot = boot_after_reset(session.options, WireClock::now());
    if (session.faults.given.silent_after_reset) {
        go_deaf(session, "silent-after-reset");
    }
}

// An erase or a write that meets a write-protected unit: the boot loader
// reports no error (AN3155) and the unit keeps its contents; with
// nack-write-protected the command is refused instead. True when it was.
bool refused_as_protected(Session& session)
{
    if (session.faults.given.nack_write_protected) {
        nack(session, "write-protected");
        return true;
    }
    log_event(session.log, "write-protected");
    return false;
}

// Four address bytes, most significant first, and their XOR.
bool take_address(Session& session, std::uint32_t& address, bool& checksum_ok)
{
    std::vector<std::uint8_t> frame;
    if (!take_bytes(session, frame, 5)) {
        return false;
    }
    address = static_cast<std::uint32_t>(frame[0]) << 24 | static_cast<std::uint32_t>(frame[1]) << 16 |
              static_cast<std::uint32_t>(frame[2]) << 8 | frame[3];
    checksum_ok = xor_of(frame) == 0;
    return true;
}

// Until then a boot loader that did not wait for its page erase is still
// erasing, and refuses what would touch the flash.
bool flash_busy(const Session& session)
{
    return session.wire.frame_done < session.flash_busy_until;
}

// READ MEMORY and WRITE MEMORY open alike: the command, refused while
// protected, then the address frame, which a write may not aim at the
// read-only registers. False when the host hung up; target.bytes is nullptr
// when the command ended there.
bool open_memory_command(Session& session, SimStep command_step, SimStep step, Target& target,
                         std::uint32_t& address)
{
    if (faulted(session, command_step)) {
        return true;
    }
    if (protection_in_force(session.memory)) {
        nack(session, "protected");
        if (session.options.quirks.double_nack) {
            // This version answers twice, the second time a little later
            // when the line or the adapter holds it up.
            log_event(session.log, "second-nack");
            reply(session, {kNack}, session.options.second_nack_ms);
        }
        return true;
    }
    ack(session);
    bool checksum_ok = false;
    if (!take_address(session, address, checksum_ok)) {
        return false;
    }
    if (faulted(session, step)) {
        return true;
    }
    if (!checksum_ok) {
        nack(session, "checksum");
        return true;
    }
    target = locate(session.memory, session.options, address);
    if (target.bytes == nullptr || (command_step == SimStep::write && target.area == Area::read_only)) {
        target = {};
        if (session.options.quirks.silent_bad_address) {
            // This version drops the command without a word: what the host
            // sends next (the length and its complement) is read as a command.
            log_event(session.log, "address-ignored");
            return true;
        }
        nack(session, "address");
        return true;
    }
    ack(session);
    return true;
}

void handle_get(Session& session)
{
    const SimFaults& faults = session.faults.given;
    if (faulted(session, SimStep::get)) {
        return;
    }
    std::vector<std::uint8_t> codes = session.options.commands;
    if (faults.long_get) {
        log_fault(session.log, "long-get");
        codes.clear();
        for (std::size_t i = 0; i < kLongGetCount; ++i) {
            codes.push_back(session.options.commands.empty()
                                ? kGet
                                : session.options.commands[i % session.options.commands.size()]);
        }
    }
    // N counts the codes; the version byte is the one AN3155's "N + 1" adds.
    std::vector<std::uint8_t> out = {kAck, static_cast<std::uint8_t>(codes.size()), session.options.version};
    if (faults.short_get) {
        log_fault(session.log, "short-get");
        out.insert(out.end(), codes.begin(), codes.begin() + static_cast<long>(codes.size() / 2));
        reply(session, out);
        return;
    }
    out.insert(out.end(), codes.begin(), codes.end());
    out.push_back(kAck);
    reply(session, out);
    log_event(session.log, "get");
}

void handle_get_version(Session& session)
{
    // The two option bytes are the read protection disable and enable counts
    // of early boot loaders; 0 on current ones.
    reply(session, {kAck, session.options.version, 0x00, 0x00, kAck});
}

void handle_get_id(Session& session)
{
    const std::uint16_t id = session.options.product_id;
    reply(session,
          {kAck, 0x01, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF), kAck});
}

bool handle_read(Session& session)
{
    Target target;
    std::uint32_t address = 0;
    if (!open_memory_command(session, SimStep::read, SimStep::read_addr, target, address)) {
        return false;
    }
    if (target.bytes == nullptr) {
        return true;
    }
    std::uint8_t length = 0;
    std::uint8_t complement = 0;
    if (!take(session, length) || !take(session, complement)) {
        return false;
    }
    if (faulted(session, SimStep::read_len)) {
        return true;
    }
    if (complement != (length ^ 0xFF)) {
        nack(session, "checksum");
        return true;
    }
    const std::size_t count = std::size_t{length} + 1;
    if (count > target.room) {
        nack(session, "range");
        return true;
    }
    std::vector<std::uint8_t> out = {kAck};
    if (const StepFault* fault = fault_at(session.faults, SimStep::read_data)) {
        // The length is acknowledged; the block fails on the line, at its
        // start or, for a hangup, half way through.
        if (fault->kind == StepFaultKind::hangup) {
            out.insert(out.end(), target.bytes, target.bytes + count / 2);
        }
        reply(session, out);
        apply_fault(session, *fault, kLingerMs);
        return true;
    }
    out.insert(out.end(), target.bytes, target.bytes + count);
    if (short_read_now(session.faults)) {
        log_fault(session.log, "short-read");
        out.pop_back();
    }
    reply(session, out);
    log_range(session.log, "read", address, static_cast<std::uint32_t>(count));
    return true;
}

bool handle_write(Session& session)
{
    Target target;
    std::uint32_t address = 0;
    if (!open_memory_command(session, SimStep::write, SimStep::write_addr, target, address)) {
        return false;
    }
    if (target.bytes == nullptr) {
        return true;
    }
    std::uint8_t length = 0;
    std::vector<std::uint8_t> data;
    std::uint8_t checksum = 0;
    if (!take(session, length) || !take_bytes(session, data, std::size_t{length} + 1) ||
        !take(session, checksum)) {
        return false;
    }
    if (faulted(session, SimStep::write_data)) {
        return true;
    }
    if ((length ^ xor_of(data)) != checksum) {
        nack(session, "checksum");
        return true;
    }
    if (data.size() > target.room) {
        nack(session, "range");
        return true;
    }
    if (target.area == Area::flash && flash_busy(session)) {
        nack(session, "busy");
        return true;
    }
    if (target.area == Area::flash) {
        const std::size_t offset = address - kFlashBase;
        if (any_protected(session.options, session.memory, offset, data.size())) {
            if (!refused_as_protected(session)) {
                ack(session);
                log_range(session.log, "write-ignored", address, static_cast<std::uint32_t>(data.size()));
            }
            return true;
        }
        // Flash programs only from the erased state; a block that would have
        // to change a programmed byte is refused whole.
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (target.bytes[i] != session.options.erased && target.bytes[i] != data[i]) {
                nack(session, "overwrite");
                return true;
            }
        }
    }
    std::copy(data.begin(), data.end(), target.bytes);
    if (flip_stored_bit(session.faults.given, address, target.bytes, data.size())) {
        log_fault(session.log, "flip-bit");
    }
    if (target.area == Area::options) {
        busy(session, session.options.option_write_ms);
    }
    ack(session);
    log_range(session.log, "write", address, static_cast<std::uint32_t>(data.size()));
    if (target.area == Area::options && !session.options.quirks.option_launch_missing) {
        // New option bytes take effect through a reset, write protection too.
        take_write_protection(session.options, session.memory);
        self_reset(session);
    }
    return true;
}

// GO starts a program in flash or in RAM, but not in the RAM the boot
// loader keeps for itself; what lies there is not looked at.
bool go_target(const Session& session, std::uint32_t address)
{
    const SimOptions& options = session.options;
    std::size_t offset = 0;
    std::size_t room = 0;
    return flash_offset(options, address, offset, room) ||
           (address >= kRamBase + options.ram_reserved && address - kRamBase < options.ram_size);
}

bool handle_go(Session& session)
{
    if (faulted(session, SimStep::go)) {
        return true;
    }
    if (protection_in_force(session.memory)) {
        nack(session, "protected");
        return true;
    }
    ack(session);
    bool checksum_ok = false;
    std::uint32_t address = 0;
    if (!take_address(session, address, checksum_ok)) {
        return false;
    }
    if (!checksum_ok) {
        nack(session, "checksum");
        return true;
    }
    if (!go_target(session, address)) {
        nack(session, "address");
        return true;
    }
    ack(session);
    log_address(session.log, "go", address);
    // The device now runs its own program; the boot loader is back only
    // after the next reset.
    session.boot.running = true;
    return true;
}

void erase_flash_range(Session& session, std::size_t offset, std::size_t size)
{
    const auto first = session.memory.flash.begin() + static_cast<long>(offset);
    std::fill(first, first + static_cast<long>(size), session.options.erased);
}

// Erases the units of the range that are not write-protected.
void erase_unprotected(Session& session, std::size_t offset, std::size_t size)
{
    std::size_t unit_offset = 0;
    std::size_t unit_size = 0;
    for (std::size_t unit = unit_at(session.options, offset);
         unit_span(session.options, static_cast<std::uint32_t>(unit), unit_offset, unit_size) &&
         unit_offset < offset + size;
         ++unit) {
        if (!session.memory.write_protected[unit]) {
            erase_flash_range(session, unit_offset, unit_size);
        }
    }
}

// A mass or bank erase over a range: false when a protected unit there
// made it refuse. The F4, G0 and C0 do not mass-erase at all while any unit
// is protected (RM0090 §3.7.4, RM0454 §3.3.7, RM0490 §4.3); the others skip
// the protected units.
bool erase_whole(Session& session, std::size_t offset, std::size_t size)
{
    if (any_protected(session.options, session.memory, offset, size)) {
        if (refused_as_protected(session)) {
            return false;
        }
        if (session.options.write_protection.mass_erase_aborted) {
            return true;
        }
    }
    erase_unprotected(session, offset, size);
    return true;
}

void mass_erase(Session& session)
{
    if (!erase_whole(session, 0, session.memory.flash.size())) {
        return;
    }
    busy(session, session.options.erase_ms);
    ack(session);
    log_mass_erase(session.log);
}

std::uint32_t unit_erase_ms(const SimOptions& options, std::size_t size)
{
    if (options.page_erase_ms) {
        return *options.page_erase_ms;
    }
    for (const UnitEraseTime& unit : options.unit_erase_ms) {
        if (unit.size == size) {
            return unit.ms;
        }
    }
    return 0;
}

// Erases the listed pages or sectors, or none of them: a number past the
// flash, or in a bank 2 whose numbering no document gives, is refused.
void erase_pages(Session& session, const std::vector<std::uint32_t>& pages)
{
    const SimOptions& options = session.options;
    std::size_t offset = 0;
    std::size_t size = 0;
    for (const std::uint32_t page : pages) {
        if (!unit_span(options, page, offset, size)) {
            nack(session, "page");
            return;
        }
        if (options.bank_size != 0 && offset >= options.bank_size && !options.bank2_numbered) {
            nack(session, "bank 2");
            return;
        }
    }
    const bool any = std::any_of(pages.begin(), pages.end(),
                                 [&](std::uint32_t page) { return session.memory.write_protected[page]; });
    if (any && refused_as_protected(session)) {
        return;
    }
    if (options.quirks.erase_not_waited) {
        // This version acknowledges before the flash is done, and erases
        // only the first page of a list.
        unit_span(options, pages.front(), offset, size);
        if (!session.memory.write_protected[pages.front()]) {
            erase_flash_range(session, offset, size);
        }
        session.flash_busy_until =
            session.wire.frame_done + std::chrono::milliseconds(unit_erase_ms(options, size));
        ack(session);
        log_erased_unit(session.log, pages.front(), kFlashBase + static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(size));
        log_erase(session.log, 1);
        if (pages.size() > 1) {
            log_event(session.log, "erase-cut");
        }
        return;
    }
    std::uint32_t work_ms = 0;
    for (const std::uint32_t page : pages) {
        unit_span(options, page, offset, size);
        if (!session.memory.write_protected[page]) {
            erase_flash_range(session, offset, size);
        }
        work_ms += unit_erase_ms(options, size);
    }
    busy(session, work_ms);
    ack(session);
    for (const std::uint32_t page : pages) {
        unit_span(options, page, offset, size);
        log_erased_unit(session.log, page, flash_address(options, offset),
                        static_cast<std::uint32_t>(size));
    }
    log_erase(session.log, static_cast<std::uint32_t>(pages.size()));
}

// 0xFFFE erases bank 1, 0xFFFD bank 2, on a part that has two.
void erase_bank(Session& session, unsigned bank)
{
    const std::size_t bank_size = session.options.bank_size;
    if (bank_size == 0) {
        nack(session, "bank erase");
        return;
    }
    const bool erased = bank == 1 ? erase_whole(session, 0, bank_size)
                                  : erase_whole(session, bank_size, session.memory.flash.size() - bank_size);
    if (!erased) {
        return;
    }
    busy(session, session.options.bank_erase_ms);
    ack(session);
    log_bank_erase(session.log, bank);
}

// Refusals that come before the parameters.
bool erase_refused(Session& session)
{
    if (faulted(session, SimStep::erase)) {
        return true;
    }
    if (protection_in_force(session.memory)) {
        nack(session, "protected");
        return true;
    }
    if (flash_busy(session)) {
        nack(session, "busy");
        return true;
    }
    ack(session);
    return false;
}

// ERASE: 0xFF 0x00 erases everything; else N, N + 1 page numbers of one
// byte each, and the XOR of all of them.
bool handle_erase(Session& session)
{
    if (erase_refused(session)) {
        return true;
    }
    std::uint8_t first = 0;
    if (!take(session, first)) {
        return false;
    }
    std::vector<std::uint8_t> rest;
    if (!take_bytes(session, rest, first == 0xFF ? 1 : std::size_t{first} + 2)) {
        return false;
    }
    if (faulted(session, SimStep::erase_param)) {
        return true;
    }
    if ((first ^ xor_of(rest)) != (first == 0xFF ? 0xFF : 0x00)) {
        nack(session, "checksum");
        return true;
    }
    if (first == 0xFF) {
        mass_erase(session);
        return true;
    }
    const std::vector<std::uint32_t> pages(rest.begin(), rest.end() - 1);
    erase_pages(session, pages);
    return true;
}

// EXTENDED ERASE: a 16-bit N, most significant byte first. 0xFFFF erases
// everything and 0xFFFE/0xFFFD bank 1 or 2, each followed by the XOR of its
// two bytes (0xFFF0 to 0xFFFC are reserved); otherwise N + 1 page numbers
// of 16 bits and the XOR of all bytes.
bool handle_extended_erase(Session& session)
{
    if (erase_refused(session)) {
        return true;
    }
    std::vector<std::uint8_t> frame;
    if (!take_bytes(session, frame, 2)) {
        return false;
    }
    const std::uint32_t n = std::uint32_t{frame[0]} << 8 | frame[1];
    const bool special = n >= 0xFFF0;
    std::vector<std::uint8_t> rest;
    if (!take_bytes(session, rest, special ? 1 : (n + 1) * 2 + 1)) {
        return false;
    }
    frame.insert(frame.end(), rest.begin(), rest.end());
    if (faulted(session, SimStep::erase_param)) {
        return true;
    }
    if (xor_of(frame) != 0) {
        nack(session, "checksum");
        return true;
    }
    if (n == 0xFFFF) {
        mass_erase(session);
        return true;
    }
    if (n == 0xFFFE || n == 0xFFFD) {
        erase_bank(session, n == 0xFFFE ? 1 : 2);
        return true;
    }
    if (special) {
        nack(session, "reserved");
        return true;
    }
    std::vector<std::uint32_t> pages;
    for (std::size_t i = 2; i + 1 < frame.size(); i += 2) {
        pages.push_back(std::uint32_t{frame[i]} << 8 | frame[i + 1]);
    }
    erase_pages(session, pages);
    return true;
}

// READOUT PROTECT and UNPROTECT answer twice: when the command arrives and
// when the new protection is in place; then the device resets itself. A
// fault at the second answer leaves protection and flash as they were.
void handle_protection(Session& session, bool protect)
{
    if (faulted(session, protect ? SimStep::protect : SimStep::unprotect)) {
        return;
    }
    if (protect && protection_in_force(session.memory)) {
        nack(session, "protected");
        return;
    }
    ack(session);
    if (const StepFault* fault =
            fault_at(session.faults, protect ? SimStep::protect_done : SimStep::unprotect_done)) {
        apply_fault(session, *fault, kLingerMs);
        return;
    }
    // The protection level lives in the option bytes, which are reprogrammed.
    if (protect) {
        session.memory.read_protected = true;
        busy(session, session.options.option_write_ms);
        ack(session);
        log_event(session.log, "protect");
    } else {
        // The second ACK comes first; then the device erases its flash and
        // reloads its option bytes, deaf to the host until it has reset.
        ack(session);
        erase_flash_range(session, 0, session.memory.flash.size());
        session.memory.read_protected = false;
        // This version resets without reloading the option bytes.
        session.memory.protection_latched = session.options.quirks.unprotect_needs_power_cycle;
        log_event(session.log, "unprotect");
        busy(session, session.options.erase_ms + session.options.option_write_ms);
    }
    self_reset(session);
}

// WRITE PROTECT: N, the N + 1 codes and their XOR; the codes replace the
// protection in force, and no code is checked (AN3155). WRITE UNPROTECT
// takes nothing more. Both answer twice, like the readout protection
// commands, and the device resets itself.
bool handle_write_protection(Session& session, bool protect)
{
    if (faulted(session, protect ? SimStep::write_protect : SimStep::write_unprotect)) {
        return true;
    }
    if (session.memory.read_protected) {
        nack(session, "protected");
        return true;
    }
    ack(session);
    std::vector<std::uint8_t> codes;
    if (protect) {
        std::uint8_t n = 0;
        std::uint8_t checksum = 0;
        if (!take(session, n) || !take_bytes(session, codes, std::size_t{n} + 1) || !take(session, checksum)) {
            return false;
        }
        if ((n ^ xor_of(codes)) != checksum) {
            nack(session, "checksum");
            return true;
        }
    }
    if (const StepFault* fault = fault_at(session.faults,
                                          protect ? SimStep::write_protect_done : SimStep::write_unprotect_done)) {
        apply_fault(session, *fault, kLingerMs);
        return true;
    }
    session.memory.write_protected.assign(unit_count(session.options), false);
    for (const std::uint8_t code : codes) {
        protect_group(session.options, session.memory, code);
    }
    show_write_protection(session.options, session.memory);
    busy(session, session.options.option_write_ms);
    ack(session);
    log_event(session.log, protect ? "write-protect" : "write-unprotect");
    self_reset(session);
    return true;
}

bool listed(const SimOptions& options, std::uint8_t code)
{
    return std::find(options.commands.begin(), options.commands.end(), code) != options.commands.end();
}

// One command from its code on; false when the link went away in it.
bool handle_command(Session& session, std::uint8_t code)
{
    switch (code) {
    case kGet:
        handle_get(session);
        return true;
    case kGetVersion:
        handle_get_version(session);
        return true;
    case kGetId:
        handle_get_id(session);
        return true;
    case kReadMemory:
        return handle_read(session);
    case kGo:
        return handle_go(session);
    case kWriteMemory:
        return handle_write(session);
    case kErase:
        return handle_erase(session);
    case kExtendedErase:
        return handle_extended_erase(session);
    case kReadoutProtect:
        handle_protection(session, true);
        return true;
    case kReadoutUnprotect:
        handle_protection(session, false);
        return true;
    case kWriteProtect:
        return handle_write_protection(session, true);
    case kWriteUnprotect:
        return handle_write_protection(session, false);
    default:
        // Listed in GET but not played here.
        nack(session, "not simulated");
        return true;
    }
}

}   // namespace

BootState boot_after_reset(const SimOptions& options, WireClock::time_point now)
{
    BootState boot;
    boot.ready_at = now + std::chrono::milliseconds(options.startup_ms);
    return boot;
}

RxResult serve_session(const SimOptions& options, DeviceMemory& memory, BootState& boot, Wire& wire,
                       EventLog& log)
{
    Session session{options, memory, boot, wire, log, {options.faults}};
    std::uint8_t code = 0;
    while (take(session, code)) {
        if (board_absent(options, memory, boot, log)) {
            continue;
        }
        if (session.deaf || boot.running) {
            continue;
        }
        if (!boot.synchronised) {
            if (wire.frame_done < boot.ready_at) {
                if (code == kSync) {
                    log_event(log, "sync-while-starting");
                }
                continue;
            }
            // Until the synchronisation byte, the line is noise.
            if (code != kSync || faulted(session, SimStep::sync)) {
                continue;
            }
            boot.synchronised = true;
            ack(session);
            log_event(log, "sync");
            continue;
        }
        std::uint8_t complement = 0;
        if (!take(session, complement)) {
            break;
        }
        if (complement != (code ^ 0xFF)) {
            nack(session, "complement");
            continue;
        }
        if (code == kSync || !listed(options, code)) {
            nack(session, "unknown");
            continue;
        }
        log_command(log, code);
        if (!handle_command(session, code)) {
            break;
        }
    }
    return session.end;
}
