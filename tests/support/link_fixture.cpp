#include "tests/support/link_fixture.h"

#include <cstdio>

#include "ops/erase_protection.h"
#include "ops/link_start.h"
#include "tests/support/program_state.h"

namespace {

// The timeouts a set or a receive builds on: normal, long, or "erase" for the
// one-second slices of a mass-erase wait, whatever wire time is added.
const char* base_name(const PortTimeouts& t)
{
    if (t.read_constant == 0 && t.write_constant == 0)
        return "none";
    if (t.read_multiplier == kMassEraseSliceTimeouts.read_multiplier)
        return "erase";
    return t.read_constant >= kLongTimeouts.read_constant ? "long" : "normal";
}

std::string token(const FakeEvent& e)
{
    switch (e.call) {
    case FakeCall::open:
        return "open";
    case FakeCall::set_line:
        return "line(" + std::to_string(e.value) + ")";
    case FakeCall::set_timeouts:
        return std::string("timeouts(") + base_name(e.timeouts) + ")";
    case FakeCall::set_lines:
        return std::string("DTR=") + ((e.value & 1) != 0 ? "1" : "0") + ",RTS=" + ((e.value & 2) != 0 ? "1" : "0");
    case FakeCall::discard:
        return "discard";
    case FakeCall::send:
        return "send(" + hex(e.bytes) + ")";
    case FakeCall::receive: {
        std::string text = "recv(" + std::to_string(e.value);
        if (std::string(base_name(e.timeouts)) != "normal")
            text.append(",").append(base_name(e.timeouts));
        return text + ")";
    }
    case FakeCall::pause:
        return "pause(" + std::to_string(e.value) + ")";
    }
    return "?";
}

void append(std::string& text, const std::string& part)
{
    if (!text.empty() && !part.empty())
        text += ' ';
    text += part;
}

bool is_line_work(FakeCall call)
{
    return call == FakeCall::set_lines || call == FakeCall::pause;
}

}   // namespace

std::string join(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
        append(text, part);
    return text;
}

std::string stopped_at(std::uint32_t address)
{
    char text[64];
    std::snprintf(text, sizeof text, "The transfer stopped at the block at 0x%08x.\n", address);
    return text;
}

std::string boot_tries(int n)
{
    static const char* const kTries[] = {
        "DTR=0,RTS=0 pause(50) DTR=1,RTS=0 pause(100) discard send(7F) recv(1)",
        "DTR=0,RTS=0 pause(50) DTR=1,RTS=0 pause(1000) discard send(7F) recv(1)",
        "DTR=0,RTS=0 pause(50) DTR=1,RTS=0 pause(3201) discard send(7F) recv(1)",
    };
    std::string text;
    for (int i = 0; i < n; ++i)
        append(text, kTries[i]);
    return text;
}

std::string repeat(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        append(all, text);
    return all;
}

std::string trace(std::size_t first)
{
    std::string text;
    for (std::size_t i = first; i < fake_port.events.size(); ++i) {
        const FakeEvent& e = fake_port.events[i];
        // The wire time changes the timeouts from step to step; the trace
        // shows where the timeouts they build on change.
        if (e.call == FakeCall::set_timeouts && std::string(base_name(e.timeouts)) == base_name(e.replaced))
            continue;
        append(text, token(e));
    }
    return text;
}

std::string line_trace()
{
    std::string text;
    for (const FakeEvent& e : fake_port.events)
        if (is_line_work(e.call))
            append(text, token(e));
    return text;
}

std::vector<Bytes> sent_frames()
{
    std::vector<Bytes> frames;
    for (const FakeEvent& e : fake_port.events)
        if (e.call == FakeCall::send)
            frames.push_back(e.bytes);
    return frames;
}

int frames_equal_to(const Bytes& bytes)
{
    int n = 0;
    for (const Bytes& frame : sent_frames())
        n += frame == bytes ? 1 : 0;
    return n;
}

void LinkTest::SetUp()
{
    reset_program_state();
    attach(device);
    stderr_.start();
}

void LinkTest::TearDown()
{
    // Whatever the test was about, every frame the device saw was well formed.
    EXPECT_EQ(device.bad_frames, 0);
    stderr_.take();
    fake_port.on_send = nullptr;
}

std::string LinkTest::err()
{
    return stderr_.take();
}

void LinkTest::start_link()
{
    ASSERT_EQ(open_link(port), 0);
    fake_port.events.clear();
    fake_port.clock_ms = 0;
    fake_port.dtr_changed_at_ms = 0;
    for (int& n : device.seen)
        n = 0;
    ASSERT_EQ(err(), kStartOk);
    stderr_.start();
}
