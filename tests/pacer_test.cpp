// The frame pacer on a simulated clock: its grid, and whether it waits, for drivers whose
// swaps wait for the display and for those whose swaps do not.
#include "ofFramePacer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

constexpr std::int64_t ms = 1000000;

// Time moves only when the pacer sleeps or the simulated frame works or swaps.
class FakeClock : public ofFramePacer::Clock {
  public:
    std::int64_t nowNs() override { return t; }
    void sleepUntilNs(std::int64_t ns) override {
        sleeps.push_back(ns);
        t = std::max(t, ns);
    }
    std::int64_t t = 5 * ms;
    std::vector<std::int64_t> sleeps;
};

// A display and its driver: a swap that syncs returns at the display's next refresh.
struct Driver {
    const char* name;
    double displayHz;
    bool swapSyncs;
    double workMs;
};

std::ostream& operator<<(std::ostream& out, const Driver& d) {
    return out << d.name;
}

// Runs the frame loop's end of turn for a number of frames: work, swap, frameDone.
class PacedLoop {
  public:
    PacedLoop(const Driver& driver, double reportedHz)
        : driver(driver), pacer(reportedHz, &clock) {}

    // Frames swapped in the span, and the span in seconds.
    double framesPerSecond(int frames) {
        const std::int64_t start = clock.t;
        for (int i = 0; i < frames; ++i) {
            frame();
        }
        return frames / (static_cast<double>(clock.t - start) / 1e9);
    }

    void frame() {
        clock.t += static_cast<std::int64_t>(driver.workMs * ms);
        if (driver.swapSyncs) {
            const auto period = static_cast<std::int64_t>(1e9 / driver.displayHz);
            // The display's refreshes sit 3 ms off any grid the pacer may choose.
            const std::int64_t phase = 3 * ms;
            clock.t = ((clock.t - phase) / period + 1) * period + phase;
        }
        // A loaded machine wakes the program late after its swap: by up to a millisecond most
        // of the time, and one time in ten by up to lateMs.
        if (lateMs > 0) {
            const std::int64_t spread = nextRandom() % 10 == 0 ? lateMs * ms : ms;
            clock.t += static_cast<std::int64_t>(nextRandom() % static_cast<std::uint64_t>(spread));
        }
        pacer.frameDone(true);
    }

    std::uint64_t nextRandom() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    }

    std::int64_t lateMs = 0;
    std::uint64_t seed = 1;

    Driver driver;
    FakeClock clock;
    ofFramePacer pacer;
};

TEST(FramePacerGrid, WaitsEndOnTicksAndASlowFrameWaitsForTheTickAfterIt) {
    FakeClock clock;
    ofFramePacer pacer(50.0, &clock);
    pacer.waitForNextTick();
    clock.t += 3 * ms;
    pacer.waitForNextTick();
    // A frame of 1.5 periods: the tick it overran is skipped, and so is no frame after it.
    clock.t += 30 * ms;
    pacer.waitForNextTick();
    pacer.waitForNextTick();
    const std::int64_t start = 5 * ms;
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{start + 20 * ms, start + 40 * ms,
                                                       start + 80 * ms, start + 100 * ms}));
}

class FramePacerDriver : public ::testing::TestWithParam<Driver> {};

// The loop runs at the display's rate whoever holds it, and the pacer waits only where the
// swap does not: never on top of a swap that waits for the display.
TEST_P(FramePacerDriver, HoldsTheDisplayRateAndWaitsOnlyWhereTheSwapDoesNot) {
    const Driver& driver = GetParam();
    PacedLoop loop(driver, driver.displayHz);
    const double rate = loop.framesPerSecond(2000);
    // A swap that waits for the display rounds a slow frame up to whole refreshes.
    const double refreshesPerFrame = std::ceil(driver.workMs * driver.displayHz / 1000.0);
    const double expected = driver.swapSyncs ? driver.displayHz / refreshesPerFrame
                                             : std::min(driver.displayHz, 1000.0 / driver.workMs);
    EXPECT_LE(rate, driver.displayHz * 1.05);
    EXPECT_GE(rate, expected * 0.95);
    if (driver.swapSyncs || driver.workMs * driver.displayHz >= 1000.0) {
        EXPECT_EQ(loop.pacer.waitCount(), 0);
        EXPECT_TRUE(loop.pacer.swapPaces());
    } else {
        EXPECT_GT(loop.pacer.waitCount(), 1900);
        EXPECT_FALSE(loop.pacer.swapPaces());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, FramePacerDriver,
    ::testing::Values(Driver{"NoSwapControl", 60.0, false, 4.0},
                      Driver{"SwapWaitsAt60", 60.0, true, 4.0},
                      Driver{"SwapWaitsAt75", 75.0, true, 4.0},
                      Driver{"SwapWaitsWithSlowFrames", 60.0, true, 20.0},
                      Driver{"NoSwapControlWithFramesLongerThanAPeriod", 60.0, false, 20.0},
                      Driver{"NoSwapControlAt144", 144.0, false, 1.0}),
    [](const ::testing::TestParamInfo<Driver>& info) { return std::string(info.param.name); });

// However the pacer looks at the swaps now and then, no second runs more than 5 % above the
// display's rate, once the first look at the start has decided.
TEST(FramePacerLooks, NoSecondRunsMoreThanFivePercentAboveTheRate) {
    PacedLoop loop(Driver{"NoSwapControl", 60.0, false, 4.0}, 60.0);
    for (int i = 0; i <= ofFramePacer::firstLookFrames; ++i) {
        loop.frame();
    }
    ASSERT_FALSE(loop.pacer.swapPaces());
    std::vector<std::int64_t> swaps;
    for (int i = 0; i < 3 * ofFramePacer::framesBetweenLooks; ++i) {
        loop.frame();
        swaps.push_back(loop.clock.t);
    }
    size_t first = 0;
    for (size_t last = 0; last < swaps.size(); ++last) {
        while (swaps[last] - swaps[first] >= 1000 * ms) {
            ++first;
        }
        ASSERT_LE(last - first + 1, 63u) << "swaps in the second ending at frame " << last;
    }
}

// On a loaded machine the program wakes late after some swaps, which makes the next interval
// short: a swap that waits for the display is still taken for one, and the pacer still holds
// a swap that does not.
TEST(FramePacerLoad, LateWakeUpsChangeNoDecision) {
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        PacedLoop waiting(Driver{"SwapWaitsAt60", 60.0, true, 4.0}, 60.0);
        waiting.lateMs = 8;
        waiting.seed = seed;
        waiting.framesPerSecond(1200);
        EXPECT_EQ(waiting.pacer.waitCount(), 0);

        PacedLoop free(Driver{"NoSwapControl", 60.0, false, 4.0}, 60.0);
        free.lateMs = 8;
        free.seed = seed;
        EXPECT_LE(free.framesPerSecond(1200), 60.0 * 1.05);
    }
}

// A driver setting can change mid-run: the pacer follows it either way.
TEST(FramePacerChange, FollowsASwapThatStopsOrStartsWaiting) {
    PacedLoop loop(Driver{"SwapWaitsAt60", 60.0, true, 4.0}, 60.0);
    loop.framesPerSecond(100);
    ASSERT_TRUE(loop.pacer.swapPaces());

    loop.driver.swapSyncs = false;
    int frames = 0;
    while (loop.pacer.swapPaces() && frames < 100) {
        loop.frame();
        ++frames;
    }
    // The frames that seem too fast start a look as long as the first one, which decides.
    EXPECT_LE(frames, ofFramePacer::firstLookFrames + 4)
        << "frames unpaced after the swap stopped waiting";

    loop.driver.swapSyncs = true;
    frames = 0;
    while (!loop.pacer.swapPaces() && frames < 10 * ofFramePacer::framesBetweenLooks) {
        loop.frame();
        ++frames;
    }
    EXPECT_LE(frames, ofFramePacer::framesBetweenLooks + ofFramePacer::lookFrames + 1);
    const std::int64_t waitsBefore = loop.pacer.waitCount();
    loop.framesPerSecond(1000);
    EXPECT_EQ(loop.pacer.waitCount(), waitsBefore);
}

// A display whose rate the window system reports differently from the default: the pacer
// holds the loop to it, and a new rate takes effect at once.
TEST(FramePacerChange, TakesANewRate) {
    PacedLoop loop(Driver{"NoSwapControl", 75.0, false, 2.0}, 60.0);
    loop.framesPerSecond(300);
    const double at60 = loop.framesPerSecond(1200);
    EXPECT_GE(at60, 60.0 * 0.99);
    EXPECT_LE(at60, 60.0 * 1.02);
    loop.pacer.setRate(75.0);
    loop.framesPerSecond(300);
    const double at75 = loop.framesPerSecond(1200);
    EXPECT_GE(at75, 75.0 * 0.99);
    EXPECT_LE(at75, 75.0 * 1.02);
}

// Turns that swap nothing (a window that shows no frame) teach the pacer nothing: a long gap
// is not taken for a swap that waited.
TEST(FramePacerChange, TurnsWithoutASwapAreNoEvidence) {
    PacedLoop loop(Driver{"NoSwapControl", 60.0, false, 4.0}, 60.0);
    loop.framesPerSecond(100);
    ASSERT_FALSE(loop.pacer.swapPaces());
    for (int i = 0; i < 20; ++i) {
        loop.clock.t += 500 * ms;
        loop.pacer.frameDone(false);
        loop.frame();
    }
    EXPECT_FALSE(loop.pacer.swapPaces());
}

} // namespace
