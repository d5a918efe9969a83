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
    // The rate the driver tells, with its retraces, which are the display's (0: it tells
    // neither). A driver may tell the whole screen's rate, not the display's.
    double toldHz;
    double workMs;
    // The driver's rendering, which the kit's finish before the swap waits for.
    double renderMs = 0.0;
    // The swap's own cost: before its wait (a software driver's copy), or after it where the
    // swap waits then shows.
    double swapCostMs = 0.5;
};

std::ostream& operator<<(std::ostream& out, const Driver& d) {
    return out << d.name;
}

bool waits(Swap swap) {
    return swap != Swap::free;
}

std::int64_t periodOf(double hz) {
    return static_cast<std::int64_t>(std::llround(1e9 / hz));
}

// The frame loop's turn as the kit runs it, against one driver: work, clear, finish, swap, the
// clock.
class Loop {
  public:
    explicit Loop(const Driver& driver) : driver(driver), frameClock(&clock) {
        period = periodOf(driver.displayHz);
        frameClock.setReportedRate(driver.reportedHz);
        frameClock.setDriverRate(driver.toldHz);
        workNs = static_cast<std::int64_t>(driver.workMs * ms);
        renderNs = static_cast<std::int64_t>(driver.renderMs * ms);
        swapCostNs = static_cast<std::int64_t>(driver.swapCostMs * ms);
    }

    // The display's retraces sit 3 ms off anything the clock may choose.
    std::int64_t tickAtOrAfter(std::int64_t t) const {
        return t <= phase ? phase : phase + ((t - phase + period - 1) / period) * period;
    }
    std::int64_t latestTick(std::int64_t t) const { return tickAtOrAfter(t + 1) - period; }

    // The display changes its rate now (the window went to another monitor); its ticks go on
    // from the latest.
    void changeRate(double hz) {
        phase = latestTick(clock.t);
        period = periodOf(hz);
        lastTick = -1;
        pending.clear();
    }

    void frame(std::int64_t extraWork = 0) {
        ofFrameClock::Frame f;
        if (sliceNs > 0) {
            clock.t = (clock.t + sliceNs - 1) / sliceNs * sliceNs;
            extraWork += static_cast<std::int64_t>(clock.next() % 4) * sliceNs;
        }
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
        if (clearBusyNs > 0) {
            clock.t +=
                static_cast<std::int64_t>(clock.next() % static_cast<std::uint64_t>(clearBusyNs));
        }
        f.clearReturnNs = clock.t;
        clock.t += renderNs;
        f.finishedNs = clock.t;
        f.swapCallNs = clock.t;
        const std::int64_t cost = swapCostNs;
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
        if (waits(driver.swap)) {
            // Retraces that showed no new picture.
            const std::int64_t tick = (shownAt - phase + period / 2) / period;
            if (lastTick >= 0 && tick > lastTick + 1) {
                skipped += tick - lastTick - 1;
            }
            lastTick = tick;
        }
        startToScreen.push_back(shownAt - f.startNs);
        if (conventional) {
            ++frames;
            return;
        }
        if (driver.toldHz > 0) {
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

    // Frames until the time line has moved on by this much.
    void runFor(std::int64_t ns) {
        const std::int64_t until = clock.t + ns;
        while (clock.t < until) {
            frame();
        }
    }

    // The median time from a frame's start (when it reads its input) to its picture on
    // screen, over the latest count frames.
    double medianStartToScreenMs(int count) const {
        std::vector<std::int64_t> latest(startToScreen.end() - count, startToScreen.end());
        std::sort(latest.begin(), latest.end());
        return static_cast<double>(latest[latest.size() / 2]) / ms;
    }

    // What a frame costs until its picture is ready, in ms.
    double wholeCostMs() const { return driver.workMs + driver.renderMs + driver.swapCostMs; }

    Driver driver;
    FakeClock clock;
    ofFrameClock frameClock;
    std::int64_t period = 0;
    std::int64_t phase = 3 * ms;
    std::int64_t workNs = 0;
    std::int64_t renderNs = 0;
    std::int64_t swapCostNs = 0;
    // Work that a busy machine makes vary by up to this either way.
    std::int64_t workJitterNs = 0;
    // A driver still busy with the last frame blocks the first call on the drawable for up to
    // this long, whether or not that frame made its retrace.
    std::int64_t clearBusyNs = 0;
    // A machine loaded past its cores runs the program in its scheduler's slices of this
    // length: each frame starts at a slice's start, and its work takes 0 to 3 slices more.
    std::int64_t sliceNs = 0;
    std::deque<std::int64_t> pending;
    std::int64_t deferredShownAt = 0;
    std::int64_t lastTick = -1;
    std::int64_t skipped = 0;
    std::vector<std::int64_t> startToScreen;
    int frames = 0;
    // A conventional loop: each frame starts as soon as the last swap returned, no clock.
    bool conventional = false;
};

class FrameClockDriver : public ::testing::TestWithParam<Driver> {};

// Whoever paces, the loop runs at the display's rate and never above it; where the swap waits,
// the clock learns the display's own period (reported or not, told rightly or wrongly, a little
// off or not) and starts each frame just in time, so the picture is on screen well within a
// period of the frame's start, and retraces are not missed. The driver's word is followed only
// where it holds.
TEST_P(FrameClockDriver, RunsAtTheDisplaysRateAndStartsFramesJustInTimeWhereTheSwapWaits) {
    const Driver& driver = GetParam();
    Loop loop(driver);
    loop.rate(1200);
    const std::int64_t skippedBefore = loop.skipped;
    const std::int64_t missesBefore = loop.frameClock.missedRetraces();
    constexpr int frames = 3000;
    const double rate = loop.rate(frames);
    const double displayRate = driver.displayHz;
    const double expected = waits(driver.swap)
                                ? displayRate
                                : std::min(driver.reportedHz > 0 ? driver.reportedHz : 60.0,
                                           1000.0 / loop.wholeCostMs());
    EXPECT_LE(rate, expected * 1.01);
    EXPECT_GE(rate, expected * 0.99);
    EXPECT_EQ(loop.frameClock.swapWaits(), waits(driver.swap));
    if (driver.toldHz > 0) {
        // Some drivers tell the whole screen's rate, not the display's under the window.
        EXPECT_EQ(loop.frameClock.followsDriver(), driver.toldHz == displayRate);
    }
    if (waits(driver.swap)) {
        EXPECT_NEAR(loop.frameClock.getRate(), displayRate, displayRate * 0.002);
        EXPECT_LE(loop.skipped - skippedBefore, frames / 100) << "retraces missed";
        EXPECT_LE(loop.frameClock.missedRetraces() - missesBefore, frames / 100);
        if (driver.swap != Swap::queued) {
            // Just in time: the whole cost, the margin and a little; a frame started right
            // after the last swap would take a whole period more.
            EXPECT_LT(loop.medianStartToScreenMs(frames), loop.wholeCostMs() + 4.0);
        }
    } else {
        // The clock's own ticks hold the loop: a sleep a frame, and the picture at once.
        EXPECT_GT(loop.clock.sleeps, frames);
    }
}

const Driver drivers[] = {
    {"noSwapControl", 60.0, 0.0, Swap::free, 0.0, 3.0},
    {"swapControlIgnored", 60.0, 60.0, Swap::free, 0.0, 3.0},
    {"ignoredAt144", 144.0, 144.0, Swap::free, 0.0, 3.0},
    {"honoured", 60.0, 60.0, Swap::showsThenWaits, 0.0, 3.0},
    {"unadvertised", 60.0, 0.0, Swap::showsThenWaits, 0.0, 3.0},
    {"retrace", 60.0, 0.0, Swap::waitsThenShows, 0.0, 3.0},
    {"retraceToldByTheDriver", 60.0, 0.0, Swap::waitsThenShows, 60.0, 3.0},
    {"wrongRateToldByTheDriver", 75.0, 0.0, Swap::waitsThenShows, 60.0, 3.0},
    {"screensRateToldByTheDriver", 144.0, 144.0, Swap::waitsThenShows, 60.0, 3.0},
    {"honoured75", 75.0, 75.0, Swap::showsThenWaits, 0.0, 3.0},
    {"unreported75", 75.0, 0.0, Swap::showsThenWaits, 0.0, 3.0},
    {"honoured30", 30.0, 30.0, Swap::showsThenWaits, 0.0, 3.0},
    {"unreported30", 30.0, 0.0, Swap::showsThenWaits, 0.0, 3.0},
    {"honoured144", 144.0, 144.0, Swap::showsThenWaits, 0.0, 3.0},
    {"unreported144", 144.0, 0.0, Swap::waitsThenShows, 0.0, 3.0},
    {"honoured240", 240.0, 240.0, Swap::showsThenWaits, 0.0, 2.5},
    {"unreported240", 240.0, 0.0, Swap::waitsThenShows, 0.0, 2.5},
    {"retraceToldAt240", 240.0, 0.0, Swap::waitsThenShows, 240.0, 2.5},
    {"fasterThanReported", 60.5, 60.0, Swap::showsThenWaits, 0.0, 3.0},
    {"slowerThanReported", 59.6, 60.0, Swap::waitsThenShows, 0.0, 3.0},
    {"staleReport", 75.0, 60.0, Swap::showsThenWaits, 0.0, 3.0},
    {"queued", 60.0, 60.0, Swap::queued, 0.0, 3.0},
    {"queuedFasterThanReported", 60.5, 60.0, Swap::queued, 0.0, 3.0},
    {"deferredWait", 60.0, 60.0, Swap::deferred, 0.0, 3.0},
    {"workNearThePeriod", 60.0, 60.0, Swap::waitsThenShows, 0.0, 13.0},
    {"freeWorkNearThePeriod", 60.0, 60.0, Swap::free, 0.0, 15.5},
    // Software GL: the rendering in the kit's finish, then a copy inside the swap before it
    // waits; at 75 Hz the whole cost is over half the period.
    {"softwareGl", 60.0, 60.0, Swap::showsThenWaits, 0.0, 2.0, 5.0, 1.5},
    {"softwareGlAt75", 75.0, 0.0, Swap::showsThenWaits, 0.0, 2.0, 4.0, 3.0},
    // A driver that renders and copies inside the swap, whatever the finish asked.
    {"renderedInsideTheSwap", 60.0, 60.0, Swap::showsThenWaits, 0.0, 2.0, 0.0, 6.0},
};

INSTANTIATE_TEST_SUITE_P(Drivers, FrameClockDriver, ::testing::ValuesIn(drivers),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames longer than a period: where nothing waits they run as fast as they can, with no tick
// in between; where the swap waits, the display rounds each to two periods, and the clock adds
// nothing to that.
TEST(FrameClockSlowFrames, NeverWaitForATickAlreadyMissed) {
    Loop free({"free", 60.0, 60.0, Swap::free, 0.0, 20.0});
    free.rate(300);
    EXPECT_NEAR(free.rate(1000), 1000.0 / 20.5, 0.5);
    Loop waiting({"waiting", 60.0, 60.0, Swap::waitsThenShows, 0.0, 20.0});
    waiting.rate(300);
    EXPECT_NEAR(waiting.rate(1000), 30.0, 0.3);
}

// Frames slower than the lead leaves room for, while frames run just in time: each starts at
// once for the first retrace its cost makes, so the rate is the display's (or half of it, over a
// period) and none of them counts as a miss but the few whose cost rose before the clock saw it;
// and once frames are quick again, they are just in time within seconds.
TEST(FrameClockSlowFrames, SlowFramesWhileJustInTimeAimAtTheRetraceTheyCanMake) {
    const struct {
        const char* name;
        std::int64_t extra;
        double rate;
    } cases[] = {{"work near the period", 11 * ms, 60.0}, {"work over the period", 17 * ms, 30.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop({"retrace", 60.0, 60.0, Swap::waitsThenShows, 0.0, 3.0});
        loop.rate(1500);
        ASSERT_TRUE(loop.frameClock.swapWaits());
        const double quick = loop.medianStartToScreenMs(600);
        const std::int64_t missesBefore = loop.frameClock.missedRetraces();
        for (int i = 0; i < 30; ++i) {
            loop.frame(c.extra);
        }
        const std::int64_t from = loop.clock.t;
        for (int i = 0; i < 300; ++i) {
            loop.frame(c.extra);
        }
        EXPECT_NEAR(300 / (static_cast<double>(loop.clock.t - from) / 1e9), c.rate, c.rate * 0.01);
        EXPECT_LE(loop.frameClock.missedRetraces() - missesBefore, 3);
        EXPECT_TRUE(loop.frameClock.swapWaits());
        EXPECT_EQ(loop.frameClock.nextRole(), ofFrameClock::Role::atOnce);
        loop.runFor(3000 * ms);
        EXPECT_LE(loop.medianStartToScreenMs(60), quick + 0.1);
        EXPECT_NEAR(loop.rate(600), 60.0, 0.6);
    }
}

// A frame that misses its retrace grows the margin at once; on-time frames shrink it slowly,
// and what late frames, a stall or a stop added is gone within seconds: the margin is back to
// what the frames need, with no miss on the way.
TEST(FrameClockMargin, AMissedRetraceGrowsItAtOnceAndItComesBackWithinSeconds) {
    const struct {
        const char* name;
        int lateFrames;
        std::int64_t extra;
        int stopSeconds;
    } cases[] = {
        {"one late frame", 1, 8 * ms, 0},
        {"late frames", 5, 8 * ms, 0},
        {"a stall", 1, 500 * ms, 0},
        {"a stop", 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop({"retrace", 60.0, 60.0, Swap::waitsThenShows, 0.0, 3.0});
        loop.clock.lateMs = 1;
        loop.rate(1500);
        ASSERT_TRUE(loop.frameClock.swapWaits());
        const std::int64_t missesBefore = loop.frameClock.missedRetraces();
        const std::int64_t marginBefore = loop.frameClock.marginNs();
        const double latencyBefore = loop.medianStartToScreenMs(600);
        for (int i = 0; i < c.lateFrames; ++i) {
            loop.frame(c.extra);
        }
        for (int turn = 0; turn < c.stopSeconds; ++turn) {
            loop.frameClock.noFrame();
            loop.clock.t += 1000 * ms;
        }
        // The late frames after the first find the margin grown.
        const std::int64_t missed = loop.frameClock.missedRetraces() - missesBefore;
        EXPECT_LE(missed, c.lateFrames);
        EXPECT_GE(missed, std::min(c.lateFrames, 1));
        const std::int64_t grown = loop.frameClock.marginNs();
        if (c.lateFrames > 0) {
            // A tenth of a period at least.
            EXPECT_GE(grown, marginBefore + loop.period / 10);
            loop.rate(30);
            EXPECT_LT(loop.frameClock.marginNs(), grown);
            EXPECT_GT(loop.frameClock.marginNs(), marginBefore);
        }
        loop.runFor(3000 * ms);
        EXPECT_LE(loop.frameClock.marginNs(), marginBefore + loop.period / 50);
        EXPECT_LE(loop.medianStartToScreenMs(60), latencyBefore + 0.4);
        EXPECT_EQ(loop.frameClock.missedRetraces(), missesBefore + missed);
    }
}

// Frames of which one in 150 or so takes longer by a tenth to a fifth of a period (a large
// window's frames on a shared machine, every few seconds): the first such frames miss, and the
// margin then keeps room for them, so that fewer than one in four misses; the quick frames pay
// for that room, about the slowest frames' extra, and no more.
TEST(FrameClockMargin, CostSpikesThatKeepComingAreMetByTheMargin) {
    for (const Swap swap : {Swap::waitsThenShows, Swap::showsThenWaits}) {
        SCOPED_TRACE(static_cast<int>(swap));
        Loop loop({"spikes", 60.0, 60.0, swap, 0.0, 3.0});
        loop.rate(1500);
        ASSERT_TRUE(loop.frameClock.swapWaits());
        const double quick = loop.medianStartToScreenMs(600);
        const std::int64_t skippedBefore = loop.skipped;
        int spikes = 0;
        const auto tenth = static_cast<std::uint64_t>(loop.period / 10);
        for (int i = 0; i < 6000; ++i) {
            std::int64_t extra = 0;
            if (loop.clock.next() % 150 == 0) {
                ++spikes;
                extra = loop.period / 10 + static_cast<std::int64_t>(loop.clock.next() % tenth);
            }
            loop.frame(extra);
        }
        EXPECT_LE(loop.skipped - skippedBefore, spikes / 4);
        EXPECT_LT(loop.medianStartToScreenMs(6000),
                  quick + static_cast<double>(loop.period / 5) / ms + 0.5);
    }
}

// A driver whose first call on the drawable blocks a little (up to a sixteenth of a period, still
// busy with the last frame) while that frame made its retrace: such a block tells no miss, so the
// clock counts none the display did not show, and the frames' start to the screen grows by about
// that block, not by a margin for misses that never were.
TEST(FrameClockMargin, AFirstCallThatBlocksBrieflyIsNoMiss) {
    for (const Swap swap : {Swap::waitsThenShows, Swap::showsThenWaits}) {
        SCOPED_TRACE(static_cast<int>(swap));
        const Driver driver{"busyFirstCall", 60.0, 60.0, swap, 0.0, 3.0};
        Loop quiet(driver);
        quiet.rate(1500);
        Loop busy(driver);
        busy.clearBusyNs = busy.period / 16;
        busy.rate(1500);
        ASSERT_TRUE(busy.frameClock.swapWaits());
        const std::int64_t skippedBefore = busy.skipped;
        const std::int64_t missesBefore = busy.frameClock.missedRetraces();
        busy.rate(3000);
        EXPECT_EQ(busy.frameClock.missedRetraces() - missesBefore, busy.skipped - skippedBefore);
        EXPECT_LE(busy.skipped - skippedBefore, 30);
        EXPECT_LE(busy.medianStartToScreenMs(3000), quiet.medianStartToScreenMs(1000) +
                                                        static_cast<double>(busy.period / 16) / ms +
                                                        0.5);
    }
}

// The window moves to a display of another rate while the program runs: within 2 s the clock
// runs at the new rate, just in time, whether the window system reports it, reports a rate
// gone stale, or says nothing, and whether the driver tells the retrace (its rate rightly
// told again, or the screen's rate it kept telling) or not.
TEST(FrameClockRateChange, TheNewRateIsFollowedWithinTwoSeconds) {
    const struct {
        const char* name;
        Swap swap;
        double fromHz;
        double toHz;
        // The window system's report before and after (0: none).
        double reportedBefore;
        double reportedAfter;
        // The driver's rate before and after (0: it tells none).
        double toldBefore;
        double toldAfter;
    } cases[] = {
        {"reported", Swap::showsThenWaits, 60.0, 75.0, 60.0, 75.0, 0.0, 0.0},
        {"unreported", Swap::showsThenWaits, 60.0, 75.0, 0.0, 0.0, 0.0, 0.0},
        {"unreported, slower", Swap::waitsThenShows, 75.0, 60.0, 0.0, 0.0, 0.0, 0.0},
        {"unreported, to 144 Hz", Swap::waitsThenShows, 60.0, 144.0, 0.0, 0.0, 0.0, 0.0},
        {"a stale report", Swap::showsThenWaits, 60.0, 75.0, 60.0, 60.0, 0.0, 0.0},
        {"told and reported", Swap::waitsThenShows, 60.0, 75.0, 60.0, 75.0, 60.0, 75.0},
        {"told the screen's rate", Swap::waitsThenShows, 60.0, 75.0, 0.0, 0.0, 60.0, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop({c.name, c.fromHz, c.reportedBefore, c.swap, c.toldBefore, 3.0});
        loop.rate(1200);
        ASSERT_TRUE(loop.frameClock.swapWaits());
        ASSERT_NEAR(loop.frameClock.getRate(), c.fromHz, c.fromHz * 0.002);
        loop.changeRate(c.toHz);
        // As the backend tells it: the driver's rate first, then the window system's.
        loop.frameClock.setDriverRate(c.toldAfter);
        loop.frameClock.setReportedRate(c.reportedAfter);
        loop.runFor(2000 * ms);
        const std::int64_t skippedBefore = loop.skipped;
        const int frames = static_cast<int>(c.toHz);
        EXPECT_NEAR(loop.rate(frames), c.toHz, c.toHz * 0.01);
        EXPECT_NEAR(loop.frameClock.getRate(), c.toHz, c.toHz * 0.005);
        EXPECT_TRUE(loop.frameClock.swapWaits());
        EXPECT_LE(loop.skipped - skippedBefore, frames / 100);
        EXPECT_LT(loop.medianStartToScreenMs(frames), loop.wholeCostMs() + 4.0);
    }
}

// A window hidden while the clock looks at the swaps: the hidden seconds are no frame's
// interval, and what it learns once frames come again is the display's.
TEST(FrameClockHidden, AWindowHiddenDuringALookTeachesNothingWrong) {
    for (const Swap swap : {Swap::showsThenWaits, Swap::free}) {
        Loop loop({"hidden", 75.0, 0.0, swap, 0.0, 3.0});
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

// A busy machine: the verdict holds, the rate stays the display's and at most 1 % of the
// retraces are missed (over 20 seeds each), where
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
                Loop loop({c.name, 60.0, 0.0, swap, 0.0, c.workMs});
                loop.workJitterNs = c.jitterNs;
                loop.clock.seed = seed;
                loop.clock.lateMs = c.lateMs;
                loop.rate(1200);
                const std::int64_t skippedBefore = loop.skipped;
                const double rate = loop.rate(2400);
                EXPECT_EQ(loop.frameClock.swapWaits(), waits(swap));
                EXPECT_GE(rate, waits(swap) ? 59.4 : 57.0);
                EXPECT_LE(rate, c.mostRate);
                // Misses that keep coming are met by the margin, not by measuring again.
                EXPECT_LE(loop.skipped - skippedBefore, 24) << "retraces missed in 2400 frames";
            }
        }
    }
}

// A waiting swap whose frames take about its period or more, some longer, some shorter (a busy
// machine at 75 Hz; frames that do not fit a 144 or 240 Hz display, unreported): the clock does
// not hold such a loop to a guessed 60 Hz, and runs at the rate of a loop that starts each
// frame as soon as the last swap returned, or faster, never above the display's.
TEST(FrameClockLoad, UnevenFramesOnAWaitingSwapKeepTheRateOfALoopThatStartsAtOnce) {
    const struct {
        double displayHz;
        double workMs;
        std::int64_t jitterNs;
    } cases[] = {{75.0, 11.0, 3 * ms},
                 {144.0, 9.0, 2 * ms},
                 {240.0, 6.0, ms},
                 // Frames about a period long: their swaps return one period apart or two.
                 {144.0, 6.4, ms / 2},
                 {240.0, 3.6, ms / 2},
                 {240.0, 3.9, ms / 4}};
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::to_string(c.displayHz) + " Hz, seed " + std::to_string(seed));
            double rates[2] = {};
            for (const bool conventional : {true, false}) {
                Loop loop({"busy", c.displayHz, 0.0, Swap::showsThenWaits, 0.0, c.workMs});
                loop.workJitterNs = c.jitterNs;
                loop.clock.seed = seed;
                loop.clock.lateMs = 2;
                loop.conventional = conventional;
                loop.rate(600);
                rates[conventional ? 0 : 1] = loop.rate(1800);
            }
            EXPECT_GE(rates[1], rates[0] * 0.97);
            EXPECT_LE(rates[1], c.displayHz * 1.01);
        }
    }
}

// A driver that queues two swaps, under frames of 9 or 10 ms that load makes vary: the frames
// before a measure ran at the display's rate, so its first free frames find the queue short and
// their swaps return at once, off the ticks, earlier than the waited ones, until it has filled.
// The period and the phase come from the returns that met a tick, so the loop keeps the
// display's rate through the looks and measures of 100 s.
TEST(FrameClockLoad, AQueueFillingAgainDuringAMeasureLeavesTheRateTheDisplays) {
    for (const double reportedHz : {60.0, 0.0}) {
        for (const int workMs : {9, 10}) {
            for (const std::int64_t jitterNs : {2 * ms, 3 * ms}) {
                for (std::uint64_t seed = 1; seed <= 10; ++seed) {
                    SCOPED_TRACE((reportedHz > 0 ? "reported, " : "unreported, ") +
                                 std::to_string(workMs) + " ms work, jitter " +
                                 std::to_string(jitterNs / ms) + " ms, seed " +
                                 std::to_string(seed));
                    Loop loop({"queued", 60.0, reportedHz, Swap::queued, 0.0,
                               static_cast<double>(workMs)});
                    loop.workJitterNs = jitterNs;
                    loop.clock.seed = seed;
                    loop.clock.lateMs = 2;
                    loop.rate(600);
                    const double rate = loop.rate(6000);
                    EXPECT_GE(rate, 59.4);
                    EXPECT_LE(rate, 60.6);
                }
            }
        }
    }
}

// Where nothing waits (no swap control, swap control ignored) and load spreads the frames'
// work past what a look can tell from its shift, looks misjudge and start measures and paced
// runs whose frames would start at once: no 90 frames run more than 5 % above the display's
// rate, over a stop (the process stopped for 3 s) too. A look's two free frames are allowed.
// On a machine loaded past its cores, the program runs in the scheduler's slices: frames of
// 2.5 ms whose swap costs 0.5 start at a slice's start and take 1 to 4 slices of 3 ms, so their
// swaps return on the slices, as a display's of 333 Hz would, but never block past their cost.
TEST(FrameClockLoad, WhereNothingWaitsNoNinetyFramesRunAboveTheDisplaysRate) {
    const struct {
        const char* name;
        double reportedHz;
        double workMs;
        std::int64_t jitterNs;
        std::int64_t lateMs;
        std::int64_t sliceNs;
    } cases[] = {
        {"no swap control", 0.0, 4.0, 3 * ms, 2, 0},
        {"no swap control, heavy load", 0.0, 4.0, 6 * ms, 6, 0},
        {"swap control ignored", 60.0, 4.0, 3 * ms, 2, 0},
        {"swap control ignored, heavy load", 60.0, 4.0, 6 * ms, 6, 0},
        {"no swap control, in the scheduler's slices", 0.0, 2.5, ms / 10, 2, 3 * ms},
        {"swap control ignored, in the scheduler's slices", 60.0, 2.5, ms / 10, 2, 3 * ms},
    };
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Loop loop({c.name, 60.0, c.reportedHz, Swap::free, 0.0, c.workMs});
            loop.workJitterNs = c.jitterNs;
            loop.sliceNs = c.sliceNs;
            loop.clock.seed = seed;
            loop.clock.lateMs = c.lateMs;
            // The first look and measure, where nothing is known yet, are left out.
            loop.rate(300);
            std::vector<std::int64_t> starts;
            for (int i = 0; i < 3000; ++i) {
                starts.push_back(loop.clock.t);
                loop.frame(i == 1500 ? 3000 * ms : 0);
            }
            starts.push_back(loop.clock.t);
            double fastest = 0.0;
            for (std::size_t i = 0; i + 90 < starts.size(); ++i) {
                fastest =
                    std::max(fastest, 90 / (static_cast<double>(starts[i + 90] - starts[i]) / 1e9));
            }
            EXPECT_LE(fastest, 60.0 * 1.05);
        }
    }
}

// Where the clock holds the loop, each look lets two frames run free, above the rate: no second
// runs more than 5 % above it.
TEST(FrameClockLooks, NoSecondRunsMoreThanFivePercentAboveTheRate) {
    Loop loop({"free", 60.0, 60.0, Swap::free, 0.0, 3.0});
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
