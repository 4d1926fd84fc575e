#include "front/flow.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/result.h"
#include "common/version.h"
#include "common/records.h"
#include "front/items.h"
#include "image/memory_image.h"
#include "line/production_line.h"
#include "ops/operations.h"
#include "ops/probe.h"

namespace {

// A 1 MiB dump is some 3.2 MB of text: it goes out in large writes, not line by line.
char stdout_buffer[1 << 16];

// A protection mode wins over a read, and a read over a write; -i, and then
// -g, with neither and no file are operations of their own.
int run_operation()
{
    if (settings.option_change_count != 0)
        return run_option_operation();
    if (settings.probe)
        return run_probe_operation();
    if (settings.write_protection != WriteProtectionRequest::none)
        return run_write_protection_operation();
    if (settings.protection_mode != ProtectionMode::none)
        return run_protection_operation();
    if (settings.read_count != 0)
        return run_read_operation();
    if (settings.show_device && memory_image.file_count == 0)
        return run_identify_operation();
    if (settings.go && memory_image.file_count == 0)
        return run_go_operation();
    if (const int result = check_image(); result != kResultOk)
        return result;
    if (const WritePlan plan = plan_write(); plan != 0)
        return run_write_operation(plan);
    if (memory_image.file_count != 0) {
        // Only option bytes, and no -o: the line before says how to write them.
        std::fputs("Nothing else was loaded, so nothing is written.\n", stderr);
        return kResultHexFile;
    }
    print_usage(stderr);   // nothing to do
    return kResultOk;
}

// --help, -h and --version answer on standard output and end the run, from
// anywhere on the command line; nullptr when none of them is there.
const char* information_request(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "-H") == 0 || std::strcmp(argv[i], "--version") == 0)
            return argv[i];
    return nullptr;
}

// What a write sends as the files hold it: a program from the flash base,
// where the device starts it, or anywhere in flash with -e, which keeps
// what lies around it; and option bytes from a word boundary. check_image
// refuses the rest, and plan_write leaves it out.
bool program_writable(const AddressRange& program)
{
    return program.low == kFlashBase || settings.erase_as_needed;
}

bool options_writable(const AddressRange& options)
{
    return options.low % 4 == 0;
}

void print_range(const AddressRange& range, const char* separator)
{
    std::fprintf(stderr, "%s0x%08x-0x%08x", separator, range.low, range.high);
}

}   // namespace

void print_usage(FILE* stream)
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
               "Verify after write:    -v\n"
               "Start the program:     -g[<address>]\n"
               "Show the device:       -i\n"
               "Erase only as needed:  -e\n"
               "Firmware files:        .hex .srec .elf .bin[@<address>]\n"
               "Network port:          -prfc2217://<host>:<port>[:<bps>]\n"
               "Write unprotect:       --write-unprotect\n"
               "Write protect:         --write-protect=<codes>\n"
               "Option fields by name: --option=<name>=<value>[,...]\n"
               "Find the wiring (-c):  --probe\n"
               "Log each run:          --log=<file>\n"
               "Several ports at once: --ports=<port>[,<port>...]\n"
               "Serial number:         --serial=<address>,<counter file>\n"
               "Wait for each board:   --repeat\n",
               stream);
}

int check_image()
{
    const MemoryImage& image = memory_image;
    if (image.file_count == 0)
        return kResultOk;
    const DroppedRanges& dropped = image.dropped;
    if (dropped.count != 0) {
        std::fputs("Not written, outside flash and the option bytes:", stderr);
        for (std::size_t i = 0; i < dropped.count; ++i)
            print_range(dropped.ranges[i], i == 0 ? " " : ", ");
        std::fputs(dropped.more ? ", and more.\n" : ".\n", stderr);
    }
    if (image.beyond_flash.high != 0) {
        std::fputs("Data at", stderr);
        print_range(image.beyond_flash, " ");
        std::fputs(" lie in flash above the first 2 MiB, which is all that is written.\n", stderr);
        return kResultHexFile;
    }
    const AddressRange& program = image.program_range;
    if (program.high != 0 && !program_writable(program)) {
        std::fputs("The program at", stderr);
        print_range(program, " ");
        std::fprintf(stderr, " does not start at 0x%08x, where the device starts it.\n", kFlashBase);
        std::fputs("With -e, vantrel writes the program there and keeps the rest of the flash.\n", stderr);
        return kResultHexFile;
    }
    const AddressRange& options = image.option_range;
    if (options.high != 0 && !options_writable(options)) {
        std::fputs("The option bytes at", stderr);
        print_range(options, " ");
        std::fputs(" do not start on a word boundary, so they cannot be written.\n", stderr);
        // Asked for with -o, or all there is: nothing to write as asked.
        // Otherwise the program is written without them.
        if (settings.option_write || program.high == 0)
            return kResultHexFile;
    }
    if (program.high == 0 && options.high == 0) {
        std::fprintf(stderr, "No data lie in flash (0x%08x-0x%08x) or the option bytes (0x%08x-0x%08x).\n",
                     kFlashBase, kFlashBase + kFlashSize - 1, kOptionWindowLow, kOptionWindowHigh);
        return kResultHexFile;
    }
    return kResultOk;
}

WritePlan plan_write()
{
    WritePlan plan = 0;
    const AddressRange& program = memory_image.program_range;
    if (program.high != 0 && program_writable(program)) {
        std::fprintf(stderr, "Loaded program address range is 0x%08x-0x%08x.\n", program.low, program.high);
        plan |= kPlanProgram;
    }
    const AddressRange& options = memory_image.option_range;
    if (options.high != 0 && options_writable(options)) {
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
    drop_final_line_ends(argc, argv);
    if (const char* request = information_request(argc, argv)) {
        if (std::strcmp(request, "--version") == 0)
            std::fputs("vantrel " VANTREL_VERSION "\n", stdout);
        else
            print_usage(stdout);
        return kResultOk;
    }
    int result = process_items(argc, argv);
    if (result == kResultBadOption)
        print_usage(stderr);
    else if (result == kResultOk)
        result = run_on_line(argc, argv, run_operation);
    wait_on_exit(result);
    return result;
}
