#include "tests/support/program_state.h"

#include <cstring>

#include "common/records.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "line/production_line.h"
#include "ops/boot_loader_version.h"
#include "ops/chip_id.h"
#include "ops/device_report.h"
#include "ops/link_start.h"
#include "ops/run_record.h"
#include "protocol/exchange.h"
#include "protocol/memory.h"
#include "tests/support/fake_port.h"

void reset_program_state()
{
    settings = Settings{};
    std::memset(static_cast<void*>(&memory_image), 0, sizeof memory_image);
    hex_fault = HexFault{};
    hex_end_missing = false;
    line_settings = LineSettings{};
    exchange_start(0);
    expect_second_nack(false);
    boot_loader_info = BootLoaderInfo{};
    boot_loader_facts = BootLoaderFacts{};
    identified_product_id = 0;
    shown_device = ShownDevice{};
    run_record = RunRecord{};
    fake_port_reset();
}
