// The frame clock on a simulated time line, against scripted drivers: whether it sees the swap
// wait, the period and phase it learns, when frames start, and what it costs in frames.
#include "ofFrameClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t ms = 1000000;

// Time moves only when the clock sleeps or the simulated frame works or swaps. A loaded
// machine wakes the sleeper late.
class FakeClock : public ofFrameClock::Clock {
  public:
    std::int64_t nowNs() override { return t; }
    void sleepUntilNs(std::int64_t ns) override {
        t = std::max(t, ns) + lateness();
        ++sleeps;
    }
    std::int64_t lateness() {
        if (lateMs == 0) {
            return 0;
        }
        // Up to a fifth of a millisecond most of the time, one time in twenty up to lateMs.
        const std::int64_t most = next() % 20 == 0 ? lateMs * ms : ms / 5;
        return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(most));
    }
    std::uint64_t next() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    }
    std::int64_t t = 5 * ms;
    std::int64_t lateMs = 0;
    std::uint64_t seed = 1;
    int sleeps = 0;
};

enum class Swap {
    // Returns at once; the picture is on screen at once (no swap control, or ignored).
    free,
    // Hands the picture on, then waits for the next retrace (a desktop driver).
    showsThenWaits,
    // Waits for the next retrace, then puts the picture on screen (a monitor's scan-out).
    waitsThenShows,
    // Returns at once unless two are pending; each retrace frees the oldest.
    queued,
    // Returns at once; the next frame's first call waits for the retrace that shows it.
    deferred,
};

struct Driver {
    const char* name;
    double displayHz;
    // What the window system reports (0: nothing).
    double reportedHz;
    Swap swap;
    // The driver tells the retrace itself.
    bool tellsRetrace;
    double workMs;
};

std::ostream& operator<<(std::ostream& out, const Driver& d) {
    return out << d.name;
}

bool waits(Swap swap) {
    return swap != Swap::free;
}

// The frame loop's turn as the kit runs it, against one driver: work, clear, swap, the clock.
class Loop {
  public:
    explicit Loop(const Driver& driver) : driver(driver), frameClock(&clock) {
        period = static_cast<std::int64_t>(std::llround(1e9 / driver.displayHz));
        frameClock.setReportedRate(driver.reportedHz);
        if (driver.tellsRetrace) {
            frameClock.setDriverRate(driver.displayHz);
        }
        workNs = static_cast<std::int64_t>(driver.workMs * ms);
    }

    // The display's retraces sit 3 ms off anything the clock may choose.
    std::int64_t tickAtOrAfter(std::int64_t t) const {
        const std::int64_t phase = 3 * ms;
        return t <= phase ? phase : phase + ((t - phase + period - 1) / period) * period;
    }
    std::int64_t latestTick(std::int64_t t) const { return tickAtOrAfter(t + 1) - period; }

    void frame(std::int64_t extraWork = 0) {
        ofFrameClock::Frame f;
        f.startNs = clock.t;
        if (workJitterNs > 0) {
            extraWork += static_cast<std::int64_t>(clock.next() %
                                                   static_cast<std::uint64_t>(2 * workJitterNs)) -
                         workJitterNs;
        }
        clock.t += workNs + extraWork;
        f.clearCallNs = clock.t;
        if (driver.swap == Swap::deferred && deferredShownAt > clock.t) {
            clock.t = deferredShownAt;
        }
        f.clearReturnNs = clock.t;
        f.swapCallNs = clock.t;
        // The swap's own work: the driver's copy of the picture.
        const std::int64_t cost = ms / 2;
        std::int64_t shownAt = 0;
        switch (driver.swap) {
        case Swap::free:
            clock.t += cost;
            shownAt = clock.t;
            break;
        case Swap::showsThenWaits:
            clock.t += cost;
            shownAt = tickAtOrAfter(clock.t);
            clock.t = shownAt;
            break;
        case Swap::waitsThenShows:
            shownAt = tickAtOrAfter(clock.t);
            clock.t = shownAt + cost;
            break;
        case Swap::queued: {
            clock.t += cost;
            while (!pending.empty() && pending.front() <= clock.t) {
                pending.pop_front();
            }
            if (pending.size() >= 2) {
                clock.t = pending.front();
                pending.pop_front();
            }
            const std::int64_t freedAt =
                std::max(tickAtOrAfter(clock.t), pending.empty() ? 0 : pending.back() + period);
            pending.push_back(freedAt);
            shownAt = freedAt;
            break;
        }
        case Swap::deferred:
            clock.t += cost;
            shownAt = tickAtOrAfter(clock.t);
            deferredShownAt = shownAt;
            break;
        }
        f.swapReturnNs = clock.t;
        if (waits(driver.swap) && driver.swap != Swap::queued) {
            const std::int64_t tick = (shownAt + period / 2) / period;
            if (lastTick >= 0 && tick > lastTick + 1) {
                skipped += tick - lastTick - 1;
            }
            lastTick = tick;
        }
        startToScreen.push_back(shownAt - f.startNs);
        if (driver.tellsRetrace) {
            frameClock.driverRetrace(latestTick(clock.t));
        }
        frameClock.frameShown(f);
        ++frames;
    }

    // Frames a second over the next count frames.
    double rate(int count) {
        const std::int64_t from = clock.t;
        const int before = frames;
        for (int i = 0; i < count; ++i) {
            frame();
        }
        return (frames - before) / (static_cast<double>(clock.t - from) / 1e9);
    }

    // The median time from a frame's start (when it reads its input) to its picture on
    // screen, over the latest count frames.
    double medianStartToScreenMs(int count) const {
        std::vector<std::int64_t> latest(startToScreen.end() - count, startToScreen.end());
        std::sort(latest.begin(), latest.end());
        return static_cast<double>(latest[latest.size() / 2]) / ms;
    }

    Driver driver;
    FakeClock clock;
    ofFrameClock frameClock;
    std::int64_t period = 0;
    std::int64_t workNs = 0;
    // Work that a busy machine makes vary by up to this either way.
    std::int64_t workJitterNs = 0;
    std::deque<std::int64_t> pending;
    std::int64_t deferredShownAt = 0;
    std::int64_t lastTick = -1;
    std::int64_t skipped = 0;
    std::vector<std::int64_t> startToScreen;
    int frames = 0;
};

class FrameClockDriver : public ::testing::TestWithParam<Driver> {};

// Whoever paces, the loop runs at the display's rate and never above it; where the swap waits,
// the clock learns the display's own period (reported or not, a little off or not) and starts
// each frame just in time, so the picture is on screen well within a period of the frame's
// start, and retraces are not missed.
TEST_P(FrameClockDriver, RunsAtTheDisplaysRateAndStartsFramesJustInTimeWhereTheSwapWaits) {
    const Driver& driver = GetParam();
    Loop loop(driver);
    loop.rate(1200);
    const std::int64_t skippedBefore = loop.skipped;
    const double rate = loop.rate(3000);
    const double displayRate = driver.displayHz;
    const double expected = waits(driver.swap)
                                ? displayRate
                                : std::min(driver.reportedHz > 0 ? driver.reportedHz : 60.0,
                                           1000.0 / (driver.workMs + 0.5));
    EXPECT_LE(rate, expected * 1.01);
    EXPECT_GE(rate, expected * 0.99);
    EXPECT_EQ(loop.frameClock.swapWaits(), waits(driver.swap));
    if (waits(driver.swap)) {
        EXPECT_NEAR(loop.frameClock.getRate(), displayRate, displayRate * 0.002);
        EXPECT_LE(loop.skipped - skippedBefore, 30) << "retraces missed in 3000 frames";
        if (driver.swap != Swap::queued) {
            // Just in time: the work, the margin and a little; a frame started right after the
            // last swap would take a whole period.
            EXPECT_LT(loop.medianStartToScreenMs(3000), driver.workMs + 4.0);
        }
    } else {
        // The clock's own ticks hold the loop: a sleep a frame, and the picture at once.
        EXPECT_GT(loop.clock.sleeps, 3000);
    }
}

const Driver drivers[] = {
    {"noSwapControl", 60.0, 0.0, Swap::free, false, 3.0},
    {"swapControlIgnored", 60.0, 60.0, Swap::free, false, 3.0},
    {"ignoredAt144", 144.0, 144.0, Swap::free, false, 3.0},
    {"honoured", 60.0, 60.0, Swap::showsThenWaits, false, 3.0},
    {"unadvertised", 60.0, 0.0, Swap::showsThenWaits, false, 3.0},
    {"retrace", 60.0, 0.0, Swap::waitsThenShows, false, 3.0},
    {"retraceToldByTheDriver", 60.0, 0.0, Swap::waitsThenShows, true, 3.0},
    {"honoured75", 75.0, 75.0, Swap::showsThenWaits, false, 3.0},
    {"unreported75", 75.0, 0.0, Swap::showsThenWaits, false, 3.0},
    {"fasterThanReported", 60.5, 60.0, Swap::showsThenWaits, false, 3.0},
    {"slowerThanReported", 59.6, 60.0, Swap::waitsThenShows, false, 3.0},
    {"queued", 60.0, 60.0, Swap::queued, false, 3.0},
    {"queuedFasterThanReported", 60.5, 60.0, Swap::queued, false, 3.0},
    {"deferredWait", 60.0, 60.0, Swap::deferred, false, 3.0},
    {"workNearThePeriod", 60.0, 60.0, Swap::waitsThenShows, false, 13.0},
    {"freeWorkNearThePeriod", 60.0, 60.0, Swap::free, false, 15.5},
};

INSTANTIATE_TEST_SUITE_P(Drivers, FrameClockDriver, ::testing::ValuesIn(drivers),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames longer than a period: where nothing waits they run as fast as they can, with no tick
// in between; where the swap waits, the display rounds each to two periods, and the clock adds
// nothing to that.
TEST(FrameClockSlowFrames, NeverWaitForATickAlreadyMissed) {
    Loop free({"free", 60.0, 60.0, Swap::free, false, 20.0});
    free.rate(300);
    EXPECT_NEAR(free.rate(1000), 1000.0 / 20.5, 0.5);
    Loop waiting({"waiting", 60.0, 60.0, Swap::waitsThenShows, false, 20.0});
    waiting.rate(300);
    EXPECT_NEAR(waiting.rate(1000), 30.0, 0.3);
}

// A frame that misses its retrace grows the margin at once; on-time frames shrink it slowly,
// never below its floor.
TEST(FrameClockMargin, AMissedRetraceGrowsItAtOnceAndItShrinksSlowly) {
    Loop loop({"retrace", 60.0, 60.0, Swap::waitsThenShows, false, 3.0});
    loop.rate(1500);
    ASSERT_TRUE(loop.frameClock.swapWaits());
    const std::int64_t missesBefore = loop.frameClock.missedRetraces();
    const std::int64_t marginBefore = loop.frameClock.marginNs();
    loop.frame(8 * ms);
    EXPECT_EQ(loop.frameClock.missedRetraces(), missesBefore + 1);
    const std::int64_t grown = loop.frameClock.marginNs();
    EXPECT_GE(grown, marginBefore + ms);
    loop.rate(60);
    EXPECT_LT(loop.frameClock.marginNs(), grown);
    EXPECT_GT(loop.frameClock.marginNs(), grown - ms);
    loop.rate(6000);
    EXPECT_EQ(loop.frameClock.marginNs(), 1 * ms);
    EXPECT_EQ(loop.frameClock.missedRetraces(), missesBefore + 1);
}

// A window hidden while the clock looks at the swaps: the hidden seconds are no frame's
// interval, and what it learns once frames come again is the display's.
TEST(FrameClockHidden, AWindowHiddenDuringALookTeachesNothingWrong) {
    for (const Swap swap : {Swap::showsThenWaits, Swap::free}) {
        Loop loop({"hidden", 75.0, 0.0, swap, false, 3.0});
        for (int i = 0; i < 5; ++i) {
            loop.frame();
        }
        for (int turn = 0; turn < 3; ++turn) {
            loop.frameClock.noFrame();
            loop.clock.t += 5000 * ms;
        }
        loop.rate(600);
        const double rate = loop.rate(1200);
        EXPECT_EQ(loop.frameClock.swapWaits(), waits(swap));
        EXPECT_NEAR(rate, waits(swap) ? 75.0 : 60.0, 0.7);
    }
}

// A busy machine: the verdict holds, the rate stays the display's (over 20 seeds each), where
// the program is woken late now and then, by up to 6 ms; and at a large window whose frames of
// 8 ms vary by 3 ms either way, so that free swaps return about a display's period apart:
// where nothing waits the clock must not take them for a display's retraces (the loop would
// run at their rate, over 100 frames a second), and where the swap waits it must see the wait.
// Where a look takes varying work for waits, the measure's free frames run above the rate
// before they tell otherwise: a frame or so a second at most.
TEST(FrameClockLoad, LateWakeUpsAndWorkThatVariesChangeNoVerdict) {
    const struct {
        const char* name;
        double workMs;
        std::int64_t jitterNs;
        std::int64_t lateMs;
        double mostRate;
    } cases[] = {{"late wake-ups", 3.0, 0, 6, 60.6}, {"large window", 8.0, 3 * ms, 2, 61.5}};
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            for (const Swap swap : {Swap::waitsThenShows, Swap::free}) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) +
                             (waits(swap) ? ", swap waits" : ", swap free"));
                Loop loop({c.name, 60.0, 0.0, swap, false, c.workMs});
                loop.workJitterNs = c.jitterNs;
                loop.clock.seed = seed;
                loop.clock.lateMs = c.lateMs;
                loop.rate(1200);
                const double rate = loop.rate(2400);
                EXPECT_EQ(loop.frameClock.swapWaits(), waits(swap));
                EXPECT_GE(rate, 57.0);
                EXPECT_LE(rate, c.mostRate);
            }
        }
    }
}

// Where the clock holds the loop, each look lets two frames run free, above the rate: no second
// runs more than 5 % above it.
TEST(FrameClockLooks, NoSecondRunsMoreThanFivePercentAboveTheRate) {
    Loop loop({"free", 60.0, 60.0, Swap::free, false, 3.0});
    std::vector<int> perSecond;
    std::int64_t secondEnds = loop.clock.t + 1000 * ms;
    int inSecond = 0;
    while (perSecond.size() < 60) {
        loop.frame();
        if (loop.clock.t >= secondEnds) {
            perSecond.push_back(inSecond);
            inSecond = 0;
            secondEnds += 1000 * ms;
        }
        ++inSecond;
    }
    for (std::size_t s = 0; s < perSecond.size(); ++s) {
        EXPECT_LE(perSecond[s], 63) << "second " << s;
        EXPECT_GE(perSecond[s], 57) << "second " << s;
    }
}

TEST(FrameClockGrid, WaitsForTheNextTickEndOnTicksAndASlowFrameSkipsOnlyWhatItOverran) {
    FakeClock clock;
    ofFrameClock frameClock(&clock);
    frameClock.setReportedRate(50.0);
    std::vector<std::int64_t> ends;
    frameClock.waitForNextTick();
    ends.push_back(clock.t);
    clock.t += 3 * ms;
    frameClock.waitForNextTick();
    ends.push_back(clock.t);
    clock.t += 30 * ms;
    frameClock.waitForNextTick();
    ends.push_back(clock.t);
    const std::int64_t start = 5 * ms;
    EXPECT_EQ(ends, (std::vector<std::int64_t>{start + 20 * ms, start + 40 * ms, start + 80 * ms}));
}

} // namespace
