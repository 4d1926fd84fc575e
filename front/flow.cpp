#include "front/flow.h"

#include <csignal>
#include <cstdio>

#include "front/result.h"
#include "front/settings.h"
#include "image/memory_image.h"
#include "link/memory_read.h"
#include "link/memory_write.h"
#include "link/protection.h"

namespace {

// A 1 MiB dump is some 3.2 MB of text: it goes out in large writes, not line by line.
char stdout_buffer[1 << 16];

// A protection mode wins over a read, and a read over a write.
int run_operation()
{
    if (settings.protection_mode != ProtectionMode::none)
        return run_protection_operation();
    if (settings.read_count != 0)
        return run_read_operation();
    if (const WritePlan plan = plan_write(); plan != 0)
        return run_write_operation(plan);
    print_usage();   // nothing to do
    return kResultOk;
}

}  // namespace

void print_usage()
{
    std::fputs("vantrel " VANTREL_VERSION " - programs STM32 devices through their serial boot loader\n"
               "\n"
               "Write memory:          <hex file> [<hex file> ...]\n"
               "Read memory:           -r<start>:<count>\n"
               "Enable option write:   -o\n"
               "Port number and speed: -p<n>[:<bps>]\n"
               "Lock device:           -l\n"
               "Unlock device:         -u\n"
               "Signal polarity:       -c<flag> (see vantrel.ini)\n"
               "Wait on exit:          -w<mode> (see vantrel.ini)\n"
               "Verify after write:    -v\n",
               stderr);
}

WritePlan plan_write()
{
    WritePlan plan = 0;
    const AddressRange& program = memory_image.program_range;
    if (program.high != 0 && program.low == kFlashBase) {
        std::fprintf(stderr, "Loaded program address range is 0x%08x-0x%08x.\n", kFlashBase,
                     program.high);
        plan |= kPlanProgram;
    }
    const AddressRange& options = memory_image.option_range;
    if (options.high != 0 && options.low % 4 == 0) {
        std::fprintf(stderr, "Loaded option byte address range is 0x%08x-0x%08x.\n", options.low,
                     options.high);
        if (settings.option_write)
            plan |= kPlanOptions;
        else
            std::fputs("Specify -o to enable option byte programming.\n", stderr);
    }
    return plan;
}

void wait_on_exit(int result)
{
    if (settings.wait_mode == 2 || (settings.wait_mode == 1 && result != kResultOk)) {
        std::fputs("\nType Enter to exit...", stderr);
        std::getchar();
    }
}

int run_program(int argc, char** argv)
{
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
#ifdef SIGPIPE
    // A reader that goes away (vantrel -r... | head) is a failed write to
    // report with its result code, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int result = process_items(argc, argv);
    if (result == kResultBadOption)
        print_usage();   // a bad option has no message of its own
    else if (result == kResultOk)
        result = run_operation();
    wait_on_exit(result);
    return result;
}
