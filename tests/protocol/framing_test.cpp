// The bytes the commands put on the wire, frame by frame, outside any
// command's exchange: the framing every command shares, and the erase
// requests after ERASE and EXTENDED ERASE.

#include <string>

#include "protocol/boot_loader.h"
#include "protocol/erase.h"
#include "tests/support/link_fixture.h"

namespace {

using FramingTest = LinkTest;

TEST_F(FramingTest, CommandsAndAddresses)
{
    fake_port.on_send = nullptr;   // frames on their own, outside any command
    use_timeouts(3, kNormalTimeouts);
    const struct {
        std::uint32_t address;
        const char* frame;
    } addresses[] = {
        {0x08000000, "08 00 00 00 08"},
        {0x1FFFF800, "1F FF F8 00 18"},
        {0x12345678, "12 34 56 78 08"},
        {0xFFFFFFFF, "FF FF FF FF 00"},
    };
    for (const auto& a : addresses) {
        fake_port.events.clear();
        send_address(3, a.address);
        EXPECT_EQ(trace(), std::string("send(") + a.frame + ")") << std::hex << a.address;
    }
    const struct {
        std::uint8_t code;
        const char* frame;
    } commands[] = {{0x00, "00 FF"}, {0x31, "31 CE"}, {0x44, "44 BB"}, {0x92, "92 6D"}};
    for (const auto& c : commands) {
        fake_port.events.clear();
        send_command(3, c.code);
        EXPECT_EQ(trace(), std::string("discard send(") + c.frame + ")") << int{c.code};
    }
}

// After ERASE one byte a number, after EXTENDED ERASE two, most significant
// first; N - 1 leads, and the XOR of every byte before it ends the request.
TEST_F(FramingTest, EraseRequests)
{
    fake_port.on_send = nullptr;
    use_timeouts(3, kNormalTimeouts);
    const std::uint16_t pages[] = {2, 5, 0x00FF};
    const std::uint16_t sectors[] = {0x0102, 11};
    const struct {
        std::uint8_t code;
        const std::uint16_t* numbers;
        std::uint32_t count;
        const char* frame;
    } requests[] = {
        {kCommandErase, pages, 3, "02 02 05 FF FA"},
        {kCommandErase, pages, 1, "00 02 02"},
        {kCommandExtendedErase, sectors, 2, "00 01 01 02 00 0B 09"},
        {kCommandExtendedErase, pages + 2, 1, "00 00 00 FF FF"},
    };
    for (const auto& r : requests) {
        fake_port.events.clear();
        send_unit_erase(3, r.code, r.numbers, r.count);
        EXPECT_EQ(trace(), std::string("send(") + r.frame + ")") << int{r.code} << " " << r.count;
    }
    const struct {
        std::uint8_t code;
        const char* frame;
    } global[] = {{kCommandErase, "FF 00"}, {kCommandExtendedErase, "FF FF 00"}};
    for (const auto& g : global) {
        fake_port.events.clear();
        send_global_erase(3, g.code);
        EXPECT_EQ(trace(), std::string("send(") + g.frame + ")") << int{g.code};
    }
}

}   // namespace
