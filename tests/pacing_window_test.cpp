// The sketch's frame loop in a real window, seen from the driver's side: a stand-in driver
// (bench/swap_counter.cpp), preloaded into it, plays each kind of display the program may
// meet and counts its swaps, its pacer's waits, the turns of its loop and the display's
// ticks its pictures met. Load can make a right loop slower, never busier, so these tests
// assert only what a wrong loop breaks and no load can: no frame faster than the display,
// vertical sync asked for, no spinning while it waits, no catching up after a stop, no work
// while hidden. How close the loop comes to the display's rate, and how few ticks it
// misses, are figures of the benchmarks (bench/pacing_bench.cpp) and of the clock's
// simulation (frame_clock_test.cpp), where a machine's load is a figure's spread, not a
// failure.
#include "display_or_skip.h"
#include "display_rate_file.h"
#include "real_window_test.h"
#include "swap_count_file.h"
#include "tick_grid.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct DriverCase {
    const char* mode;
    // The display's rate, and whether RandR is made to report it.
    double rate;
    bool rateReported;
    // Whether every swap sleeps until a tick, or only once two are queued.
    bool swapWaits;
    bool queues;
    // Whether GLX_EXT_swap_control is advertised, so that the kit asks it for an interval, and
    // GLX_OML_sync_control, which tells the latest retrace.
    bool advertised;
    bool syncControl;
    // Whether the rate is given in the stand-in's rate file, not by the mode (whose own rate
    // is then 60).
    bool rateFromFile = false;

    // Whether the display has ticks for the stand-in to count the pictures against.
    bool ticks() const { return swapWaits || queues; }
};

void PrintTo(const DriverCase& c, std::ostream* out) {
    *out << c.mode << (c.rateFromFile ? " (rate from its file)" : "");
}

// What the stand-in plays (see bench/swap_counter.cpp): Xvfb as it is; swap control honoured;
// swaps that wait with no swap control advertised; swap control advertised and ignored;
// honoured at 75 Hz, told by RandR or not; pictures put on screen at the retrace, with sync
// control or without, and with the rendering finished before the wait (as a driver that
// must have the picture before the retrace does), at 60 Hz and at a reported 144 Hz; swaps
// queued two deep; a 30 Hz display, reported; one of 240 Hz unreported.
const DriverCase windowCases[] = {
    {"none", 60.0, false, false, false, false, false},
    {"honoured", 60.0, false, true, false, true, false},
    {"unadvertised", 60.0, false, true, false, false, false},
    {"ignored", 60.0, false, false, false, true, false},
    {"honoured75", 75.0, true, true, false, true, false},
    {"unreported75", 75.0, false, true, false, true, false},
    {"retrace", 60.0, false, true, false, true, false},
    {"retrace-oml", 60.0, false, true, false, true, true},
    {"retrace-strict", 60.0, false, true, false, true, false},
    {"retrace-strict-oml@144-reported", 144.0, true, true, false, true, true},
    {"queued", 60.0, false, false, true, true, false},
    {"honoured@30-reported", 30.0, true, true, false, true, false},
};

// The stand-in's own test also tries the forms no window test needs: OML without a report
// at 75 Hz, a fast unreported display, and a rate read from the rate file (reported, with
// OML, so that both answers show it).
const DriverCase standInCases[] = {
    {"none", 60.0, false, false, false, false, false},
    {"honoured", 60.0, false, true, false, true, false},
    {"unadvertised", 60.0, false, true, false, false, false},
    {"ignored", 60.0, false, false, false, true, false},
    {"honoured75", 75.0, true, true, false, true, false},
    {"unreported75", 75.0, false, true, false, true, false},
    {"retrace", 60.0, false, true, false, true, false},
    {"retrace-oml", 60.0, false, true, false, true, true},
    {"retrace-strict", 60.0, false, true, false, true, false},
    {"retrace-strict-oml@75", 75.0, false, true, false, true, true},
    {"retrace-strict-oml@144-reported", 144.0, true, true, false, true, true},
    {"queued", 60.0, false, false, true, true, false},
    {"honoured@30-reported", 30.0, true, true, false, true, false},
    {"honoured@240", 240.0, false, true, false, true, false},
    {"retrace-oml-reported", 75.0, true, true, false, true, true, true},
};

// Never more than 5 % above the display's rate: a loop that outruns it makes 250 or more
// frames a second here. The time is taken so that load can only make it longer than the
// frames took, never shorter, and one frame is allowed for where the count is read.
constexpr double mostAboveRate = 1.05;
// A driver that queues two swaps has emptied its queue while the program was stopped: the
// first two swaps after it return at once, with no tick between, however the loop is paced.
constexpr std::uint64_t queuePlaces = 2;
// Loop turns per frame while the sketch runs: each turn polls the X connections a few times;
// a loop that spins while it waits for a tick turns thousands of times a frame. Load only
// makes a right loop turn less.
constexpr double mostTurnsPerFrame = 12.0;
// Frames counted, after the first ones the loop may need to learn from.
constexpr std::uint64_t framesToLearn = 30;
constexpr std::uint64_t framesCounted = 90;
// The stop of the stall test: long enough for a loop that catches up on lost ticks to show
// a burst of dozens of frames.
constexpr double stallSeconds = 1.0;
// Loop turns allowed over a span with no frames: the few X events of the change itself (the
// unmap, or the resize) each turn the loop a handful of times; a loop that turns at the
// display's rate makes 60 or more a second.
constexpr std::uint64_t mostIdleTurns = 30;
constexpr double idleSpanSeconds = 1.5;
// How long a window, a frame or a quiet spell may take to come: only a program that never
// gets there uses it up, so it is long enough for two cores loaded many times over (a
// window has been seen to take over 10 s there, and a test that takes 3 s quiet 13).
constexpr double deadlineSeconds = 60.0;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class PacedSketchWindow : public RealWindowTest, public ::testing::WithParamInterface<DriverCase> {
  protected:
    // As startProgram, with the stand-in preloaded into the sketch, and its first frame
    // waited for.
    void SetUp() override {
        if (!displayOrSkip()) {
            return;
        }
        ASSERT_TRUE(counts.ready());
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->connected());
        // A sanitized sketch wants its runtime first of all libraries; the stand-in, loaded
        // ahead of it, holds no sanitizer and intercepts nothing the runtime needs.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string("ASAN_OPTIONS=") +
                                        (asan != nullptr ? std::string(asan) + ":" : "") +
                                        "verify_asan_link_order=0";
        program = std::make_unique<ChildProcess>(
            SKETCH_PATH, std::vector<std::string>{"MESA_DEBUG=1", "LD_PRELOAD=" SWAP_COUNTER_PATH,
                                                  counts.environmentEntry(),
                                                  driverModeEntry(GetParam().mode), asanOptions});
        ASSERT_GT(program->pid(), 0);
        window = x->waitForNewWindow(deadlineSeconds);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << program->stderrText();
        ASSERT_TRUE(runTool("xdotool windowmove --sync " + windowId() + " 0 0"));
        ASSERT_TRUE(waitForSwapsBeyond(0)) << "no first frame: " << counted();
    }

    std::string windowId() const { return std::to_string(window); }

    // What the stand-in saw, for a failure's message: a loop stuck in a wait of its own still
    // counts pacer waits, one blocked on X counts neither those nor turns.
    std::string counted() const {
        return std::to_string(counts.swaps()) + " swaps, " + std::to_string(counts.pacerWaits()) +
               " pacer waits, " + std::to_string(counts.loopTurns()) + " loop turns, interval " +
               std::to_string(counts.lastInterval()) + "; stderr: " + program->stderrText();
    }

    bool waitForSwapsBeyond(std::uint64_t count) const {
        const auto end = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
        while (counts.swaps() <= count && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return counts.swaps() > count;
    }

    // Waits until no swap has come for a few of the display's periods: a frame under way when
    // the window went may still reach its swap. False when the swaps never stop.
    bool waitForSwapsToStop() const {
        const auto end = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
        const auto quiet = std::chrono::milliseconds(200);
        std::uint64_t last = counts.swaps();
        auto lastChange = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::uint64_t now = counts.swaps();
            if (now != last) {
                last = now;
                lastChange = Clock::now();
            } else if (Clock::now() - lastChange >= quiet) {
                return true;
            }
        }
        return false;
    }

    struct Span {
        std::uint64_t swaps;
        std::uint64_t turns;
        std::uint64_t waits;
        double seconds;
    };
    // Swaps, loop turns and pacer waits over about this long; the length is measured, since a
    // loaded machine may sleep longer than asked.
    Span over(double seconds) const {
        const auto start = Clock::now();
        const std::uint64_t swaps = counts.swaps();
        const std::uint64_t turns = counts.loopTurns();
        const std::uint64_t waits = counts.pacerWaits();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return {counts.swaps() - swaps, counts.loopTurns() - turns, counts.pacerWaits() - waits,
                secondsBetween(start, Clock::now())};
    }

    // Not shown (hidden, or too large to draw), the loop waits for X: no frame, no turns at
    // the display's rate, and the program lives on. One frame, and the wait after it, may
    // still come: on two cores loaded many times over a frame under way when the window went
    // has taken longer than the quiet spell to reach its swap. A loop that draws while hidden
    // makes one a period, 45 or more over the span.
    void expectNoFramesNorTurns(const std::string& state) {
        ASSERT_TRUE(waitForSwapsToStop()) << "the sketch kept swapping while " << state;
        const Span idle = over(idleSpanSeconds);
        EXPECT_LE(idle.swaps, 1u) << "swaps while " << state << ", over " << idle.seconds << " s";
        EXPECT_LE(idle.turns, mostIdleTurns)
            << "loop turns while " << state << ", over " << idle.seconds << " s";
        // The late frame's own: the start it waited for and the wait after its swap.
        EXPECT_LE(idle.waits, 2 * idle.swaps) << "pacer waits while " << state;
        ASSERT_TRUE(program->running()) << program->stderrText();
    }

    // Counts this many frames from the next swap on and expects them no faster than the
    // display (but for untimedSwaps that the driver takes without a tick), and the loop not
    // spinning. The clock is read before the first count and after the last, so the span can
    // only come out longer than the frames took.
    void expectPacedFrames(std::uint64_t frames, const std::string& when,
                           std::uint64_t untimedSwaps = 0) {
        const DriverCase& c = GetParam();
        const auto before = Clock::now();
        const std::uint64_t swapsAtStart = counts.swaps();
        const std::uint64_t turnsAtStart = counts.loopTurns();
        ASSERT_TRUE(waitForSwapsBeyond(swapsAtStart + frames - 1)) << when << ": " << counted();
        const std::uint64_t counted = counts.swaps() - swapsAtStart;
        const std::uint64_t turns = counts.loopTurns() - turnsAtStart;
        const double seconds = secondsBetween(before, Clock::now());
        RecordProperty("swaps_per_second_" + when, std::to_string(counted / seconds));
        EXPECT_LE(static_cast<double>(counted),
                  c.rate * mostAboveRate * seconds + 1.0 + static_cast<double>(untimedSwaps))
            << counted << " swaps in " << seconds << " s " << when;
        EXPECT_LE(static_cast<double>(turns), mostTurnsPerFrame * static_cast<double>(counted))
            << turns << " loop turns in " << counted << " frames " << when;
    }

    void escEnds() { ASSERT_TRUE(runTool("xdotool mousemove 300 200 key Escape")); }

    SwapCountFile counts;
};

TEST_P(PacedSketchWindow, NeverFasterThanTheDisplayAndAsksForItsRetrace) {
    const DriverCase& c = GetParam();
    ASSERT_TRUE(waitForSwapsBeyond(framesToLearn)) << counted();
    const TickCount ticksAtStart = counts.ticks();
    expectPacedFrames(framesCounted, "running");
    const TickCount ticksAtEnd = counts.ticks();
    // For the record only: load decides these, not the loop alone.
    RecordProperty("missed_share", std::to_string(missedShare(ticksAtStart, ticksAtEnd)));
    RecordProperty("missed_after_waits_share",
                   std::to_string(missedAfterWaitsShare(ticksAtStart, ticksAtEnd)));
    // Vertical sync is asked for wherever it is offered, and never turned off: at an interval
    // of 0 the stand-in's swaps return at once and the rate above runs away.
    EXPECT_EQ(counts.lastInterval(), c.advertised ? 1 : -1);
    // Each picture met a tick of the display where it has them, and none where it has not.
    if (c.ticks()) {
        EXPECT_EQ(counts.tickRate(), static_cast<std::uint64_t>(c.rate));
        EXPECT_EQ(ticksAtEnd.swaps, counts.swaps());
    } else {
        EXPECT_EQ(counts.tickRate(), 0u);
        EXPECT_EQ(ticksAtEnd.swaps, 0u);
    }

    escEnds();
    expectCleanExit("");
}

// Stopped (a debugger, a suspended session, a machine that did not run it), the loop goes on
// at the display's pace once it runs again: no burst to make up for the ticks it lost, and no
// wait for a retrace long gone.
TEST_P(PacedSketchWindow, AfterAStopGoesOnAtTheDisplaysPace) {
    const DriverCase& c = GetParam();
    ASSERT_TRUE(waitForSwapsBeyond(framesToLearn)) << counted();
    ASSERT_EQ(kill(program->pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(stallSeconds));
    const std::uint64_t swapsWhileStopped = counts.swaps();
    ASSERT_EQ(kill(program->pid(), SIGCONT), 0);
    expectPacedFrames(framesToLearn, "after the stop", c.queues ? queuePlaces : 0);
    expectPacedFrames(framesToLearn, "once going again");
    EXPECT_GT(counts.swaps(), swapsWhileStopped + 2 * framesToLearn - 1);

    escEnds();
    expectCleanExit("");
}

TEST_P(PacedSketchWindow, HiddenWindowWaitsForXAndShownAgainSwapsAgain) {
    ASSERT_TRUE(runTool("xdotool windowunmap --sync " + windowId()));
    expectNoFramesNorTurns("unmapped");

    const std::uint64_t beforeShown = counts.swaps();
    ASSERT_TRUE(runTool("xdotool windowmap --sync " + windowId()));
    EXPECT_TRUE(waitForSwapsBeyond(beforeShown))
        << "no frame after the window came back: " << counted();

    escEnds();
    expectCleanExit("");
}

TEST_P(PacedSketchWindow, WindowTooLargeToDrawWaitsForXAndDrawsAgainOnceItFits) {
    ASSERT_TRUE(runTool("xdotool windowsize --sync " + windowId() + " 32767 32767"));
    expectNoFramesNorTurns("too large to draw");

    const std::uint64_t beforeFits = counts.swaps();
    ASSERT_TRUE(runTool("xdotool windowsize --sync " + windowId() + " 1024 768"));
    EXPECT_TRUE(waitForSwapsBeyond(beforeFits))
        << "no frame once the window fitted again: " << counted();

    escEnds();
    EXPECT_EQ(program->waitForExit(10.0), 0);
    // The kit says once why it stopped drawing, and nothing else.
    const std::string printed = program->stdoutText();
    const std::string start = "OF_ERROR: window of 32767 x 32767 is larger than OpenGL can draw (";
    EXPECT_EQ(printed.compare(0, start.size(), start), 0) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    EXPECT_EQ(program->stderrText(), "");
}

// The stand-in's display, on its own: ticks where the grid puts them, and a change of rate
// that keeps every tick so far and spaces the next ones by the new period.
TEST(TickGrid, KeepsItsTicksAndPhaseThroughAChangeOfRate) {
    TickGrid grid(60);
    EXPECT_EQ(grid.tickNs(0), 0);
    EXPECT_EQ(grid.tickNs(1), 16666666);
    EXPECT_EQ(grid.tickNs(60), 1000000000);
    EXPECT_EQ(grid.tickAtOrBefore(16666665), 0);
    EXPECT_EQ(grid.tickAtOrBefore(16666666), 1);
    EXPECT_EQ(grid.tickAtOrBefore(-1), -1);

    // At 75 Hz from 1.01 s on: tick 60 (at 1 s) is the latest, and 13.333 ms periods follow.
    const std::int64_t before = grid.tickNs(59);
    grid.changeRate(75, 1010000000);
    EXPECT_EQ(grid.hz(), 75);
    EXPECT_EQ(grid.tickNs(59), 1000000000 - 1000000000 / 75);
    EXPECT_NE(grid.tickNs(59), before) << "only ticks from the latest on are kept";
    EXPECT_EQ(grid.tickNs(60), 1000000000);
    EXPECT_EQ(grid.tickNs(61), 1013333333);
    EXPECT_EQ(grid.tickNs(135), 2000000000);
    EXPECT_EQ(grid.tickAtOrBefore(1010000000), 60);
    EXPECT_EQ(grid.tickAtOrBefore(1013333333), 61);
    EXPECT_EQ(grid.tickAtOrBefore(1999999999), 134);

    // The same rate again changes nothing; a slower one goes on from the latest tick too.
    grid.changeRate(75, 1500000000);
    EXPECT_EQ(grid.tickNs(135), 2000000000);
    grid.changeRate(30, 2010000000);
    EXPECT_EQ(grid.tickNs(135), 2000000000);
    EXPECT_EQ(grid.tickNs(136), 2033333333);
    EXPECT_EQ(grid.tickAtOrBefore(2033333332), 135);

    // A year of uptime at 360 Hz overflows nothing.
    TickGrid fast(360);
    const std::int64_t year = 365LL * 24 * 3600 * TickGrid::nsPerSecond;
    const std::int64_t k = fast.tickAtOrBefore(year);
    EXPECT_EQ(k, 365LL * 24 * 3600 * 360);
    EXPECT_EQ(fast.tickNs(k), year);
}

// The stand-in itself, seen by a plain GLX program (tests/driver_probe.cpp): what it
// advertises and resolves, what it reports as the rate, that its swaps wait for a tick where
// they should, how it answers for the retrace, and what it counts.
class DriverStandIn : public ::testing::TestWithParam<DriverCase> {};

// The pause the probe makes after its sixth swap.
constexpr double probePauseNs = 45e6;

// One glXGetSyncValuesOML answer as the probe prints it, with the clock around the call.
struct SyncAnswer {
    long long calledNs;
    long long returnedNs;
    long long ust;
    long long msc;
    long long sbc;
};

long long tickNs(long long tick, double rate) {
    return tick * 1000000000LL / static_cast<long long>(rate);
}

// The answer names the latest tick of the grid when it was asked, and that tick's time.
void expectLatestTick(const SyncAnswer& a, double rate, const char* which) {
    const long long tick = tickNs(a.msc, rate);
    EXPECT_EQ(a.ust, tick / 1000) << which << ": ust not the time of tick " << a.msc;
    EXPECT_LE(tick, a.returnedNs) << which << ": tick " << a.msc << " had not come";
    EXPECT_GT(tickNs(a.msc + 1, rate), a.calledNs)
        << which << ": tick " << a.msc << " was not the latest";
}

TEST_P(DriverStandIn, AdvertisesWaitsAnswersAndCountsAsItsDriverWould) {
    const DriverCase& c = GetParam();
    if (!displayOrSkip()) {
        return;
    }
    XConnection keepServer;
    SwapCountFile counts;
    ASSERT_TRUE(counts.ready());
    const DisplayRateFile rateFile(static_cast<int>(c.rate));
    ASSERT_TRUE(rateFile.ready());
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = {
        "LD_PRELOAD=" SWAP_COUNTER_PATH, counts.environmentEntry(), driverModeEntry(c.mode),
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
            "verify_asan_link_order=0"};
    if (c.rateFromFile) {
        environment.push_back(rateFile.environmentEntry());
    }
    ChildProcess probe(DRIVER_PROBE_PATH, environment);
    ASSERT_EQ(probe.waitForExit(30.0), 0) << probe.stderrText();
    int advertised = -1;
    int proc = -1;
    double rate = -1.0;
    int swaps = 0;
    long long elapsedNs = -1;
    int oml = -1;
    int omlProc = -1;
    int numerator = -1;
    int denominator = -1;
    SyncAnswer before{};
    SyncAnswer after{};
    ASSERT_EQ(std::sscanf(probe.stdoutText().c_str(),
                          "advertised=%d proc=%d rate=%lf swaps=%d elapsed_ns=%lld oml=%d "
                          "omlproc=%d msc_rate=%d/%d before=%lld,%lld:%lld,%lld,%lld "
                          "after=%lld,%lld:%lld,%lld,%lld",
                          &advertised, &proc, &rate, &swaps, &elapsedNs, &oml, &omlProc, &numerator,
                          &denominator, &before.calledNs, &before.returnedNs, &before.ust,
                          &before.msc, &before.sbc, &after.calledNs, &after.returnedNs, &after.ust,
                          &after.msc, &after.sbc),
              19)
        << probe.stdoutText();

    EXPECT_EQ(advertised, c.advertised ? 1 : 0);
    EXPECT_EQ(oml, c.syncControl ? 1 : 0);
    // Where the stand-in plays a driver, a program that looks for swap or sync control where
    // none is advertised gets nothing to call; as it is, the GL library resolves any name.
    if (std::string(c.mode) != "none") {
        EXPECT_EQ(proc, c.advertised ? 1 : 0);
        EXPECT_EQ(omlProc, c.syncControl ? 1 : 0);
    }
    EXPECT_EQ(counts.lastInterval(), c.advertised ? 1 : -1);
    if (c.rateReported) {
        EXPECT_EQ(rate, c.rate);
    } else if (c.rate != 60.0) {
        EXPECT_NE(rate, c.rate) << "RandR was told a rate it should not know";
    }

    const double periodNs = 1e9 / c.rate;
    const auto swapCount = static_cast<std::uint64_t>(swaps);
    if (c.swapWaits) {
        // Each swap after the first returns at a tick of its own; a swap that did not wait
        // would take well under a millisecond here.
        EXPECT_GE(static_cast<double>(elapsedNs), (swaps - 2) * periodNs)
            << swaps << " swaps in " << elapsedNs << " ns";
        EXPECT_EQ(counts.waitingSwaps(), swapCount);
    } else if (c.queues) {
        // The first two swaps are pending and return at once, as do the first two after the
        // probe's pause let the queue drain; each other swap waits for the tick that frees
        // the older pending one, one tick each.
        EXPECT_GE(static_cast<double>(elapsedNs), (swaps - 3) * periodNs)
            << swaps << " swaps in " << elapsedNs << " ns";
        EXPECT_GE(counts.waitingSwaps(), 1u);
        EXPECT_LE(counts.waitingSwaps(), swapCount - 2);
    } else {
        EXPECT_EQ(counts.waitingSwaps(), 0u);
    }

    const TickCount ticks = counts.ticks();
    if (c.ticks()) {
        EXPECT_EQ(counts.tickRate(), static_cast<std::uint64_t>(c.rate));
        EXPECT_EQ(ticks.swaps, swapCount);
        // The probe's pause of 45 ms, slept as a pacer sleeps, lets as many whole periods
        // pass with no picture (two at 60 Hz, one at 30), and they count as missed by a frame
        // that waited.
        if (c.swapWaits) {
            const auto pausedTicks = static_cast<std::uint64_t>(probePauseNs / periodNs);
            EXPECT_GE(ticks.missed, pausedTicks);
            EXPECT_GE(ticks.missedAfterWaits, pausedTicks);
        }
        EXPECT_LE(ticks.missedAfterWaits, ticks.missed);
    } else {
        EXPECT_EQ(counts.tickRate(), 0u);
        EXPECT_EQ(ticks.swaps, 0u);
        EXPECT_EQ(ticks.missed, 0u);
        EXPECT_EQ(ticks.missedAfterWaits, 0u);
    }

    if (c.syncControl) {
        EXPECT_EQ(numerator, static_cast<int>(c.rate));
        EXPECT_EQ(denominator, 1);
        expectLatestTick(before, c.rate, "before the swaps");
        expectLatestTick(after, c.rate, "after the swaps");
        EXPECT_EQ(after.sbc - before.sbc, swaps);
        // Every swap waited for a tick after the previous one's, and the pause let two pass.
        EXPECT_GE(after.msc - before.msc, swaps + 2);
    }

    EXPECT_EQ(counts.swaps(), swapCount);
    // Only the main thread's absolute monotonic sleeps (the pause and 3 more), and none of
    // the stand-in's own.
    EXPECT_EQ(counts.pacerWaits(), 4u);
    EXPECT_GE(counts.loopTurns(), 5u);
    EXPECT_EQ(probe.stderrText(), "");
}

// The mode's name, with the dash and the at sign test names may not hold as underscores, and
// the rate file's rate after it.
std::string testName(const ::testing::TestParamInfo<DriverCase>& info) {
    std::string name = info.param.mode;
    std::replace(name.begin(), name.end(), '-', '_');
    std::replace(name.begin(), name.end(), '@', '_');
    if (info.param.rateFromFile) {
        name += "_file" + std::to_string(static_cast<int>(info.param.rate));
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverStandIn, ::testing::ValuesIn(standInCases), testName);

INSTANTIATE_TEST_SUITE_P(Driver, PacedSketchWindow, ::testing::ValuesIn(windowCases), testName);

} // namespace
