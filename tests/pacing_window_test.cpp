// The sketch's frame loop in a real window, seen from the driver's side: a stand-in driver
// (bench/swap_counter.cpp), preloaded into it, plays each kind of display the program may
// meet and counts its swaps, its pacer's waits and the turns of its loop. Every bound below
// is one that only a wrong loop reaches: load can make a right loop slower, never busier.
#include "real_window_test.h"
#include "swap_count_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct DriverCase {
    const char* mode;
    // The display's rate as the program is told it, and whether the swap itself waits for it.
    double rate;
    bool swapWaits;
    // Whether GLX_EXT_swap_control is advertised, so that the kit asks it for an interval.
    bool advertised;
};

void PrintTo(const DriverCase& c, std::ostream* out) {
    *out << c.mode;
}

// What the stand-in plays: Xvfb as it is; swap control honoured; swaps that wait with no
// swap control advertised; swap control advertised and ignored; honoured at 75 Hz.
const DriverCase driverCases[] = {
    {"none", 60.0, false, false},        {"honoured", 60.0, true, true},
    {"unadvertised", 60.0, true, false}, {"ignored", 60.0, false, true},
    {"honoured75", 75.0, true, true},
};

// A frame that lands just inside the span of counting, or a tick the pacer catches late;
// an unpaced loop makes 250 or more a second here.
constexpr double rateMargin = 1.15;
// Frames counted for the pacer's waits, after the first ones it may need to learn from.
constexpr std::uint64_t framesToLearn = 30;
constexpr std::uint64_t framesCounted = 60;
// Loop turns allowed over a span with no frames: the few X events of the change itself (the
// unmap, or the resize) each turn the loop a handful of times; a loop that turns at the
// display's rate makes 60 or more a second.
constexpr std::uint64_t mostIdleTurns = 30;
constexpr double idleSpanSeconds = 1.5;
constexpr double deadlineSeconds = 15.0;

class PacedSketchWindow : public RealWindowTest, public ::testing::WithParamInterface<DriverCase> {
  protected:
    // As startProgram, with the stand-in preloaded into the sketch, and its first frame
    // waited for.
    void SetUp() override {
        std::string why;
        if (!haveDisplay(why)) {
            if (std::getenv("SKETCH_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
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
        window = x->waitForNewWindow(10.0);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << program->stderrText();
        ASSERT_TRUE(runTool("xdotool windowmove --sync " + windowId() + " 0 0"));
        ASSERT_TRUE(waitForSwapsBeyond(0)) << "no first frame; stderr: " << program->stderrText();
    }

    std::string windowId() const { return std::to_string(window); }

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
                std::chrono::duration<double>(Clock::now() - start).count()};
    }

    // Not shown (hidden, or too large to draw), the loop waits for X: no frame, no turns at
    // the display's rate, and the program lives on.
    void expectNoFramesNorTurns(const std::string& state) {
        ASSERT_TRUE(waitForSwapsToStop()) << "the sketch kept swapping while " << state;
        const Span idle = over(idleSpanSeconds);
        EXPECT_EQ(idle.swaps, 0u) << "swaps while " << state << ", over " << idle.seconds << " s";
        EXPECT_LE(idle.turns, mostIdleTurns)
            << "loop turns while " << state << ", over " << idle.seconds << " s";
        EXPECT_EQ(idle.waits, 0u) << "pacer waits while " << state;
        ASSERT_TRUE(program->running()) << program->stderrText();
    }

    void escEnds() { ASSERT_TRUE(runTool("xdotool mousemove 300 200 key Escape")); }

    SwapCountFile counts;
};

TEST_P(PacedSketchWindow, SwapsNoFasterThanTheDisplayAndThePacerNeverWaitsWhereTheSwapDoes) {
    const DriverCase& c = GetParam();
    ASSERT_TRUE(waitForSwapsBeyond(framesToLearn)) << program->stderrText();
    const std::uint64_t swapsAtStart = counts.swaps();
    const std::uint64_t waitsAtStart = counts.pacerWaits();
    const auto start = Clock::now();
    ASSERT_TRUE(waitForSwapsBeyond(swapsAtStart + framesCounted - 1)) << program->stderrText();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t frames = counts.swaps() - swapsAtStart;
    const std::uint64_t waits = counts.pacerWaits() - waitsAtStart;

    EXPECT_LE(frames / seconds, c.rate * rateMargin) << frames << " swaps in " << seconds << " s";
    // Vertical sync is asked for wherever it is offered.
    EXPECT_EQ(counts.lastInterval(), c.advertised ? 1 : -1);
    // The swap holds the loop to the display; a wait of the pacer's as well would halve the
    // rate whenever it missed a tick. Where the swap does not wait, the pacer waits only while
    // the frames would outrun the display (a sanitized build may not), which the bound on the
    // rate above tells.
    if (c.swapWaits) {
        EXPECT_EQ(waits, 0u) << "pacer waits over " << frames << " frames";
    }

    escEnds();
    expectCleanExit("");
}

TEST_P(PacedSketchWindow, HiddenWindowWaitsForXAndShownAgainSwapsAgain) {
    ASSERT_TRUE(runTool("xdotool windowunmap --sync " + windowId()));
    expectNoFramesNorTurns("unmapped");

    const std::uint64_t beforeShown = counts.swaps();
    ASSERT_TRUE(runTool("xdotool windowmap --sync " + windowId()));
    EXPECT_TRUE(waitForSwapsBeyond(beforeShown)) << "no frame after the window came back";

    escEnds();
    expectCleanExit("");
}

TEST_P(PacedSketchWindow, WindowTooLargeToDrawWaitsForXAndDrawsAgainOnceItFits) {
    ASSERT_TRUE(runTool("xdotool windowsize --sync " + windowId() + " 32767 32767"));
    expectNoFramesNorTurns("too large to draw");

    const std::uint64_t beforeFits = counts.swaps();
    ASSERT_TRUE(runTool("xdotool windowsize --sync " + windowId() + " 1024 768"));
    EXPECT_TRUE(waitForSwapsBeyond(beforeFits)) << "no frame once the window fitted again";

    escEnds();
    EXPECT_EQ(program->waitForExit(10.0), 0);
    // The kit says once why it stopped drawing, and nothing else.
    const std::string printed = program->stdoutText();
    const std::string start = "OF_ERROR: window of 32767 x 32767 is larger than OpenGL can draw (";
    EXPECT_EQ(printed.compare(0, start.size(), start), 0) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    EXPECT_EQ(program->stderrText(), "");
}

// The stand-in itself, seen by a plain GLX program: what it advertises and resolves, what it
// reports as the rate, that its swaps wait for a tick where they should, and what it counts.
class DriverStandIn : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverStandIn, AdvertisesWaitsAndCountsAsItsDriverWould) {
    const DriverCase& c = GetParam();
    std::string why;
    if (!haveDisplay(why)) {
        if (std::getenv("SKETCH_REQUIRE_DISPLAY") != nullptr) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    XConnection keepServer;
    SwapCountFile counts;
    ASSERT_TRUE(counts.ready());
    const char* asan = std::getenv("ASAN_OPTIONS");
    ChildProcess probe(
        DRIVER_PROBE_PATH,
        {"LD_PRELOAD=" SWAP_COUNTER_PATH, counts.environmentEntry(), driverModeEntry(c.mode),
         std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
             "verify_asan_link_order=0"});
    ASSERT_EQ(probe.waitForExit(30.0), 0) << probe.stderrText();
    int advertised = -1;
    int proc = -1;
    double rate = -1.0;
    int swaps = 0;
    long long elapsedNs = -1;
    ASSERT_EQ(std::sscanf(probe.stdoutText().c_str(),
                          "advertised=%d proc=%d rate=%lf swaps=%d elapsed_ns=%lld", &advertised,
                          &proc, &rate, &swaps, &elapsedNs),
              5)
        << probe.stdoutText();

    EXPECT_EQ(advertised, c.advertised ? 1 : 0);
    // Where the stand-in plays a driver, a program that looks for swap control where none is
    // advertised gets nothing to call; as it is, the GL library resolves any name.
    if (std::string(c.mode) != "none") {
        EXPECT_EQ(proc, c.advertised ? 1 : 0);
    }
    EXPECT_EQ(counts.lastInterval(), c.advertised ? 1 : -1);
    if (c.rate != 60.0) {
        EXPECT_EQ(rate, c.rate);
    }
    if (c.swapWaits) {
        // Each swap after the first returns at a tick of its own; a swap that did not wait
        // would take well under a millisecond here.
        EXPECT_GE(static_cast<double>(elapsedNs), (swaps - 2) * 1e9 / c.rate)
            << swaps << " swaps in " << elapsedNs << " ns";
    }
    EXPECT_EQ(counts.swaps(), static_cast<std::uint64_t>(swaps));
    // Only the main thread's absolute monotonic sleeps, and none of the stand-in's own.
    EXPECT_EQ(counts.pacerWaits(), 3u);
    EXPECT_GE(counts.loopTurns(), 5u);
    EXPECT_EQ(probe.stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverStandIn, ::testing::ValuesIn(driverCases),
                         [](const ::testing::TestParamInfo<DriverCase>& info) {
                             return std::string(info.param.mode);
                         });

INSTANTIATE_TEST_SUITE_P(Driver, PacedSketchWindow, ::testing::ValuesIn(driverCases),
                         [](const ::testing::TestParamInfo<DriverCase>& info) {
                             return std::string(info.param.mode);
                         });

} // namespace
