#include "protocol/get_id.h"

#include "protocol/boot_loader.h"

namespace {

constexpr std::uint8_t kMaxIdBytes = 4;

}   // namespace

bool read_product_id(PortHandle port, std::uint16_t& product_id)
{
    send_command(port, kCommandGetId);
    if (!read_ack(port))
        return false;
    std::uint8_t n = 0;
    if (receive_bytes(port, &n, 1) != 1 || n == 0 || n >= kMaxIdBytes)
        return false;
    std::uint8_t id[kMaxIdBytes];
    const std::size_t count = n + 1u;
    if (receive_bytes(port, id, count) != count || !read_ack(port))
        return false;
    product_id = static_cast<std::uint16_t>(id[count - 2] << 8 | id[count - 1]);
    return true;
}
