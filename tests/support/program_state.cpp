#include "tests/support/program_state.h"

#include <cstring>

#include "common/records.h"
#include "image/memory_image.h"
#include "tests/support/fake_port.h"

void reset_program_state()
{
    settings = Settings{};
    std::memset(static_cast<void*>(&memory_image), 0, sizeof memory_image);
    fake_port_reset();
}
