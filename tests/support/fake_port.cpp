#include "tests/support/fake_port.h"

#include <algorithm>
#include <cstdio>

#include "common/records.h"
#include "ops/chip_id.h"
#include "ops/link_start.h"

FakePort fake_port;

void fake_port_reset()
{
    fake_port = FakePort{};
    boot_loader_info = BootLoaderInfo{};
    identified_product_id = 0;
    exchange_start(settings.baud);
}

std::vector<std::uint8_t> fake_sent_bytes()
{
    std::vector<std::uint8_t> all;
    for (const FakeEvent& e : fake_port.events)
        if (e.call == FakeCall::send)
            all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    return all;
}

std::vector<FakeCall> fake_calls()
{
    std::vector<FakeCall> calls;
    for (const FakeEvent& e : fake_port.events)
        calls.push_back(e.call);
    return calls;
}

void fake_reply(std::initializer_list<std::uint8_t> bytes)
{
    fake_port.replies.insert(fake_port.replies.end(), bytes.begin(), bytes.end());
}

bool port_has_default()
{
    return fake_port.has_default;
}

void port_list_devices(PortList& list)
{
    list.count = 0;
    for (const std::string& name : fake_port.devices)
        if (list.count < kMaxListedPorts)
            std::snprintf(list.names[list.count++], kListedNameSize, "%s", name.c_str());
}

const char* port_access_group()
{
    return "dialout";
}

PortHandle port_open(const char* name, PortFailure& failure)
{
    fake_port.opened_name = name;
    fake_port.events.push_back({FakeCall::open, 0, {}, {}, 0});
    failure = fake_port.open_fails ? fake_port.open_failure : PortFailure::none;
    return fake_port.open_fails ? kInvalidPort : 3;
}

bool port_set_line(PortHandle port, std::uint32_t baud, LineFailure* failure)
{
    if (failure != nullptr)
        *failure = fake_port.line_fails ? fake_port.line_failure : LineFailure{};
    fake_port.events.push_back({FakeCall::set_line, baud, {}, {}, port});
    return !fake_port.line_fails;
}

bool port_set_timeouts(PortHandle port, const PortTimeouts& timeouts)
{
    fake_port.events.push_back(
        {FakeCall::set_timeouts, timeouts.read_constant, {}, timeouts, port, fake_port.timeouts});
    fake_port.timeouts = timeouts;
    return true;
}

bool port_set_lines(PortHandle port, ControlLines lines)
{
    const int bits = (lines.dtr ? 1 : 0) | (lines.rts ? 2 : 0);
    fake_port.events.push_back({FakeCall::set_lines, static_cast<std::uint32_t>(bits), {}, {}, port});
    if (fake_port.lines < 0 || ((fake_port.lines ^ bits) & 1) != 0)
        fake_port.dtr_changed_at_ms = fake_port.clock_ms;
    fake_port.lines = bits;
    return port != kInvalidPort;
}

bool port_discard_input(PortHandle port)
{
    fake_port.events.push_back({FakeCall::discard, 0, {}, {}, port});
    fake_port.replies.clear();
    return true;
}

bool port_discard_received(PortHandle port)
{
    fake_port.events.push_back({FakeCall::discard, 1, {}, {}, port});
    fake_port.replies.clear();
    return true;
}

std::size_t port_send(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    fake_port.events.push_back(
        {FakeCall::send, static_cast<std::uint32_t>(size), bytes, fake_port.timeouts, port});
    for (std::size_t i = 0; fake_port.echo && i < size; ++i)
        fake_port.replies.push_back(fake_port.echoed++ == fake_port.echo_changed_at ? ~data[i] & 0xFF : data[i]);
    if (fake_port.on_send)
        fake_port.on_send(bytes);
    return size;
}

std::size_t port_receive(PortHandle port, std::uint8_t* data, std::size_t size)
{
    if (fake_port.receives_until_gone == 0) {
        fake_port.events.push_back({FakeCall::receive, static_cast<std::uint32_t>(size), {}, fake_port.timeouts, port});
        return 0;
    }
    if (fake_port.receives_until_gone > 0)
        --fake_port.receives_until_gone;
    const std::uint64_t timeout =
        std::uint64_t{fake_port.timeouts.read_multiplier} * size + fake_port.timeouts.read_constant;
    if (fake_port.replies.empty() && !fake_port.late_replies.empty() &&
        fake_port.late_at_ms <= fake_port.clock_ms + timeout) {
        fake_port.clock_ms = std::max(fake_port.clock_ms, fake_port.late_at_ms);
        fake_port.replies.swap(fake_port.late_replies);
    }
    std::size_t got = 0;
    while (got < size && !fake_port.replies.empty()) {
        data[got++] = fake_port.replies.front();
        fake_port.replies.pop_front();
    }
    if (got < size)
        fake_port.clock_ms += timeout;
    fake_port.events.push_back({FakeCall::receive, static_cast<std::uint32_t>(size),
                                std::vector<std::uint8_t>(data, data + got), fake_port.timeouts, port});
    return got;
}

std::uint64_t port_clock_ms()
{
    return fake_port.clock_ms;
}

void port_pause(std::uint32_t milliseconds)
{
    fake_port.clock_ms += milliseconds;
    fake_port.events.push_back({FakeCall::pause, milliseconds, {}, {}, 0});
}
