// A bad command line ends the simulator before it opens a port: a message on
// standard error, nothing on standard output, exit status 2.

#include "common/version.h"
#include "tests/sim/sim_harness.h"

namespace {

struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadLine& test_case, std::ostream* out)
{
    *out << test_case.name;
}

class BadCommandLines : public testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLines, ExitWithStatus2)
{
    const SimRun run = run_sim(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BadCommandLines,
    testing::Values(
        BadLine{"UnknownOption", {"--speed", "9600"}, "unknown option '--speed'"},
        BadLine{"StrayArgument", {"port"}, "unexpected argument 'port'"},
        BadLine{"MissingValue", {"--flash-size"}, "missing value after --flash-size"},
        BadLine{"NotANumber", {"--baud", "fast"}, "bad value 'fast' for --baud"},
        BadLine{"TrailingGarbage", {"--flash-size", "0x1000k"}, "bad value"},
        BadLine{"Negative", {"--latency-ms", "-1"}, "bad value"},
        BadLine{"LoaderVersionTooBig", {"--loader-version", "256"}, "bad value"},
        BadLine{"ProductIdTooBig", {"--product-id", "0x10000"}, "bad value"},
        BadLine{"NoRoomForBank2", {"--part", "L4", "--flash-size", "0x80000"}, "second bank"},
        // Known or not is decided before a value is looked for.
        BadLine{"UnknownOptionLast", {"--baud", "0", "--speed"}, "unknown option '--speed'"},
        BadLine{"MissingFault", {"--fault"}, "missing value after --fault"},
        // The board's wiring lives behind the network port alone.
        BadLine{"WiringWithoutTheBoard", {"--wiring", "5"}, "need --rfc2217"},
        BadLine{"WiringPast7", {"--rfc2217", "0", "--wiring", "8"}, "bad value"},
        BadLine{"CollisionWithoutEcho", {"--echo-collision", "0D"}, "needs --echo"},
        BadLine{"FillTooBig", {"--fill", "100"}, "bad value"},
        BadLine{"CommandListNotHex", {"--commands", "00,1G"}, "bad value"},
        BadLine{"CommandListEmptyEntry", {"--commands", "00,,11"}, "bad value"},
        BadLine{"UnknownFault", {"--fault", "slow"}, "unknown fault 'slow'"},
        BadLine{"FaultTwice", {"--fault", "silent", "--fault", "silent"}, "given twice"},
        BadLine{"StopAckWriteWithoutK", {"--fault", "stop-ack-write"}, "=K"},
        BadLine{"StopAckWriteZero", {"--fault", "stop-ack-write=0"}, "=K"},
        BadLine{"KOnAPlainFault", {"--fault", "silent=1"}, "takes no =K"},
        BadLine{"FlipBitWithoutAddress", {"--fault", "flip-bit"}, "=ADDRESS[:BIT]"},
        BadLine{"FlipBitPastBit7", {"--fault", "flip-bit=0x08000000:8"}, "BIT 0 to 7"},
        BadLine{"FlipBitTwice",
                {"--fault", "flip-bit=0x08000000", "--fault", "flip-bit=0x08000004"},
                "given twice"},
        BadLine{"StepFaultWithoutStep", {"--fault", "nack-at"}, "needs =STEP[:K]"},
        BadLine{"StepFaultUnknownStep", {"--fault", "silent-at=erase-parameter"}, "needs =STEP[:K]"},
        BadLine{"StepFaultKZero", {"--fault", "hangup-at=write:0"}, "K 1 or more"},
        BadLine{"StepFaultKNotANumber", {"--fault", "nack-at=write:two"}, "K 1 or more"},
        // The device sends the block; there is nothing of the host's to refuse.
        BadLine{"NackAtReadData", {"--fault", "nack-at=read-data"}, "nack-at=read-data"},
        // K 1 is the default: these are one fault.
        BadLine{"StepFaultTwice", {"--fault", "nack-at=get", "--fault", "nack-at=get:1"}, "given twice"},
        BadLine{"StrayAtBadDelay", {"--fault", "stray-at=get@soon"}, "MS 0 to 600000"},
        BadLine{"DelayOnlyForStrays", {"--fault", "nack-at=get@5"}, "takes no @MS"},
        BadLine{"FlashNotWholePages",
                {"--flash-size", "0x1000", "--page-size", "0x300"},
                "whole number of pages"},
        BadLine{"NoFlash", {"--flash-size", "0"}, "--flash-size"},
        BadLine{"OptionsInFlash", {"--option-base", "0x08000800"}, "overlap"},
        BadLine{"OptionsPastAddressSpace", {"--option-base", "0xFFFFFFF8"}, "address space"}),
    CaseName());

// --help and --version answer on standard output and start no device, even
// beside other options.
TEST(SimCommandLine, HelpPrintsTheUsageOnStandardOutput)
{
    const SimRun run = run_sim({"--baud", "115200", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: vantrel-sim [options]\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--loader-version V"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(SimCommandLine, VersionPrintsTheToolsVersion)
{
    const SimRun run = run_sim({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "vantrel-sim " VANTREL_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

}   // namespace
