// A stop that the station passes to a child it has only just started: the
// child may still be between fork and exec, where the station's own handler
// would take the signal, and the child would then run on.

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>

#include "line/line_system.h"

namespace {

constexpr const char* kChildWaits = "VANTREL_TEST_CHILD_WAITS";

// Started as the child (start_child runs this program again), it waits as
// a run waiting for its board would, and then ends as if it had not been
// stopped.
const bool started_as_child = [] {
    if (std::getenv(kChildWaits) != nullptr) {
        sleep(30);
        _exit(0);
    }
    return false;
}();

// Reads the child's streams to their end, as the station's relay does;
// false when they are still open at the deadline.
bool streams_end(ChildRun& child, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    char buffer[256];
    while (child.out != kNoFile || child.err != kNoFile) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ChildOutput output{};
        read_children(&child, 1, buffer, sizeof buffer, 100, output);
    }
    return true;
}

TEST(ChildStop, AStopPassedWhileTheChildStartsEndsIt)
{
    ASSERT_FALSE(started_as_child);
    constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};
    struct sigaction before[std::size(kStops)] {};
    for (std::size_t i = 0; i < std::size(kStops); ++i)
        sigaction(kStops[i], nullptr, &before[i]);
    catch_line_stops();
    setenv(kChildWaits, "1", 1);
    // Passed at once, the stop comes while most of these children are still
    // being started.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ChildRun child{};
        const char* argv[] = {"child", nullptr};
        ASSERT_TRUE(start_child(argv, child));
        pass_stop(child, SIGINT);
        const bool ended = streams_end(child, std::chrono::seconds(10));
        EXPECT_TRUE(ended) << "the child of try " << attempt << " ran on after the stop";
        if (!ended) {
            pass_stop(child, SIGKILL);
            streams_end(child, std::chrono::seconds(10));
        }
        EXPECT_EQ(wait_child(child), ended ? -SIGINT : -SIGKILL);
        if (!ended)
            break;
    }
    unsetenv(kChildWaits);
    for (std::size_t i = 0; i < std::size(kStops); ++i)
        sigaction(kStops[i], &before[i], nullptr);
}

}   // namespace
