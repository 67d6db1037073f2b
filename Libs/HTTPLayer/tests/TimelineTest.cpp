/*
 * Checks that Timeline derives its four durations by subtracting its four stamps, and that it
 * writes them as text with three decimals whatever the locale. Also checks that http::after never
 * runs its block before returning, even at zero delay, and that it waits for the delay on
 * whichever clock is current.
 */
#include "Libs/HTTPLayer/Timeline.h"

#include "platform/core/testing/CommaLocale.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using http::Timeline;

namespace {

TEST(Timeline, DurationsAreDifferences) {
    Timeline t(100.0, 100.25, 101.5, 101.75);
    EXPECT_DOUBLE_EQ(t.requestStartTime(), 100.0);
    EXPECT_DOUBLE_EQ(t.initialResponseTime(), 100.25);
    EXPECT_DOUBLE_EQ(t.requestCompletedTime(), 101.5);
    EXPECT_DOUBLE_EQ(t.serializationCompletedTime(), 101.75);
    // Each duration is a difference of stamps: latency 100.25 − 100.0 = 0.25, request 101.5 −
    // 100.0 = 1.5, serialization 101.75 − 101.5 = 0.25, total 101.75 − 100.0 = 1.75.
    EXPECT_DOUBLE_EQ(t.latency(), 0.25);
    EXPECT_DOUBLE_EQ(t.requestDuration(), 1.5);
    EXPECT_DOUBLE_EQ(t.serializationDuration(), 0.25);
    EXPECT_DOUBLE_EQ(t.totalDuration(), 1.75);
}

// The short text shows only the four durations, and the debug text puts the four stamps first. All
// numbers have three decimals, durations carry " secs", and a default Timeline prints all zeros.
TEST(Timeline, Texts) {
    struct Case {
        Timeline timeline;
        const char* description;
        const char* debugDescription;
    } cases[] = {
        {Timeline(100.0, 100.25, 101.5, 101.75),
         "Timeline: { \"Latency\": 0.250 secs, \"Request Duration\": 1.500 secs, \"Serialization Duration\": 0.250 "
         "secs, \"Total Duration\": 1.750 secs }",
         "Timeline: { \"Request Start Time\": 100.000, \"Initial Response Time\": 100.250, \"Request Completed "
         "Time\": 101.500, \"Serialization Completed Time\": 101.750, \"Latency\": 0.250 secs, \"Request Duration\": "
         "1.500 secs, \"Serialization Duration\": 0.250 secs, \"Total Duration\": 1.750 secs }"},
        {Timeline(),
         "Timeline: { \"Latency\": 0.000 secs, \"Request Duration\": 0.000 secs, \"Serialization Duration\": 0.000 "
         "secs, \"Total Duration\": 0.000 secs }",
         "Timeline: { \"Request Start Time\": 0.000, \"Initial Response Time\": 0.000, \"Request Completed Time\": "
         "0.000, \"Serialization Completed Time\": 0.000, \"Latency\": 0.000 secs, \"Request Duration\": 0.000 secs, "
         "\"Serialization Duration\": 0.000 secs, \"Total Duration\": 0.000 secs }"},
        // A request made with an error and no task: start stamped after the end; nothing clamps.
        {Timeline(750000000.5, 750000000.25, 750000000.25, 750000000.5),
         "Timeline: { \"Latency\": -0.250 secs, \"Request Duration\": -0.250 secs, \"Serialization Duration\": "
         "0.250 secs, \"Total Duration\": 0.000 secs }",
         "Timeline: { \"Request Start Time\": 750000000.500, \"Initial Response Time\": 750000000.250, \"Request "
         "Completed Time\": 750000000.250, \"Serialization Completed Time\": 750000000.500, \"Latency\": -0.250 secs, "
         "\"Request Duration\": -0.250 secs, \"Serialization Duration\": 0.250 secs, \"Total Duration\": 0.000 secs }"},
    };
    // The third case gives a start after the response, so latency is 750000000.25 − 750000000.5 =
    // −0.25 and the total is 0.000. Large stamps must still print every digit.
    for (const auto& c : cases) {
        EXPECT_EQ(c.timeline.description(), c.description);
        EXPECT_EQ(c.timeline.debugDescription(), c.debugDescription);
    }
    // The same under a locale that writes decimals with a comma: the numbers are for machines.
    QUILLORA_UNDER_COMMA_LOCALE(comma);
    // The texts must match byte for byte, so a comma in place of the point fails here.
    for (const auto& c : cases) {
        EXPECT_EQ(c.timeline.description(), c.description);
        EXPECT_EQ(c.timeline.debugDescription(), c.debugDescription);
    }
}

TEST(Timeline, NoDataEventMeansLatencyEqualsRequestDuration) {
    // Initial response and completion share 12.0, so latency and request duration are both 12.0 −
    // 10.0 = 2.0.
    Timeline t(10.0, 12.0, 12.0, 12.5);
    EXPECT_DOUBLE_EQ(t.latency(), t.requestDuration());
}

TEST(After, ZeroDelayStillRunsLater) {
    dispatch::RunLoop::setMainThread();
    bool ran = false;
    http::after(dispatch::Queue::main(), 0, [&] { ran = true; });
    EXPECT_FALSE(ran); // never before the call returns
    // runUntil gives true only once the predicate holds, so this proves the block did run later
    // from the main loop.
    EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return ran; }));
}

TEST(After, WaitsForTheDelayOnTheClock) {
    auto clock = std::make_shared<dispatch::VirtualClock>();
    // On a virtual clock time moves only through advance, so the delay is met without real
    // waiting.
    dispatch::Clock::setCurrent(clock);
    auto queue = dispatch::Queue::serial("httplayer.test.after.delay");
    // Atomic because the block runs on the queue's thread while the test thread reads it.
    std::atomic<bool> ran{false};
    http::after(queue, 2.0, [&] { ran = true; });
    clock->advance(1.0);
    // Draining the queue lets anything due by time 1.0 run before the check, so a false here means
    // the block really waits.
    queue->sync([] {});
    EXPECT_FALSE(ran);
    clock->advance(1.5);
    // Polls for up to about two seconds, since the block runs on another thread some time after
    // advance returns.
    for (int i = 0; i < 2000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran);
    // Undoes the setCurrent above, so later tests do not run on this virtual clock.
    dispatch::Clock::setCurrent(nullptr);
}

} // namespace
