// Each firmware file written to the simulated device leaves it as objcopy's
// Intel HEX of the same build does: the same flash and option bytes (the
// simulator's saved state, byte for byte) and the same messages after the
// step line that names the file.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulator_process.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kFixtures = VANTREL_FIXTURES;

struct Written {
    int status = -1;
    std::string after_step_line;   // standard error after "Loading \"...\"..."
    std::string state;             // the device's flash and option bytes as the simulator saves them
};

// A fresh simulated device, erased, and one run of the tool that writes item to it.
Written write_to_device(const fs::path& directory, const std::string& item,
                        const std::vector<std::string>& options)
{
    fs::create_directories(directory);
    const fs::path state = directory / "device.state";
    Written written;
    SimulatorProcess sim;
    if (!sim.start({VANTREL_SIM, "--state", state.string()}, directory, directory / "sim.err",
                   milliseconds(5000))) {
        ADD_FAILURE() << "vantrel-sim did not start: " << file_text(directory / "sim.err");
        return written;
    }
    std::vector<std::string> argv = {VANTREL_BINARY, "-p" + sim.slave()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kFixtures + "/" + item);
    const ProcessResult run =
        run_process(argv, {"PATH=/nonexistent-vantrel-test-path"}, directory, directory / "run", 20000);
    EXPECT_TRUE(sim.stop(milliseconds(5000)));
    written.status = run.status;
    const std::size_t step_end = run.err.find("...");
    written.after_step_line = step_end == std::string::npos ? run.err : run.err.substr(step_end);
    written.state = file_text(state);
    return written;
}

struct SameWrite {
    const char* name;
    std::vector<std::string> options;
    std::string reference;                  // objcopy's Intel HEX
    std::vector<std::string> equivalents;   // each must write what the reference writes
};

class FirmwareFiles : public testing::TestWithParam<SameWrite> {};

TEST_P(FirmwareFiles, WriteWhatObjcopysHexWrites)
{
    const SameWrite& c = GetParam();
    const ScratchDir dir("vantrel-firmware", ScratchDir::OnFailure::keep);
    ASSERT_FALSE(dir.path().empty());
    const Written reference = write_to_device(dir.path() / "reference", c.reference, c.options);
    ASSERT_EQ(reference.status, 0) << reference.after_step_line;
    ASSERT_FALSE(reference.state.empty());
    for (std::size_t i = 0; i < c.equivalents.size(); ++i) {
        const Written written = write_to_device(dir.path() / std::to_string(i), c.equivalents[i], c.options);
        EXPECT_EQ(written.status, 0) << c.equivalents[i];
        EXPECT_EQ(written.after_step_line, reference.after_step_line) << c.equivalents[i];
        EXPECT_TRUE(written.state == reference.state) << c.equivalents[i] << ": the device's memory differs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FirmwareFiles,
    testing::Values(
        SameWrite{"Blink", {}, "blink.hex", {"blink.elf", "blink.bin", "blink.bin@0x08000000"}},
        SameWrite{"LayoutWithOptionBytes", {"-o"}, "layout.hex", {"layout.elf"}},
        // Erasing only the pages it needs, the device keeps erased what no file gave:
        // the padding between sections among it.
        SameWrite{"LayoutErasingOnlyItsPages", {"-o", "-e"}, "layout.hex", {"layout.elf"}},
        SameWrite{"BinaryBehindABootLoader", {"-e"}, "blink_at_16k.hex", {"blink.bin@0x08004000"}},
        SameWrite{"OptionBytesOnly", {"-o"}, "layout_options.hex", {"layout_options.bin@0x1FFFF800"}}),
    CaseName());

}   // namespace
