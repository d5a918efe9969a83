// The sketch's frame pacing in a real window, counted at its buffer swaps by a library
// preloaded into it: on a static window it swaps no faster than a display refreshes, even
// where the X server offers no swap control (Xvfb); hidden, it swaps not at all and lives on.
#include "real_window_test.h"
#include "swap_count_file.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A display refreshes at 60 Hz here; the margin is for a frame that lands just inside the
// window of counting. Load can only lower the rate, so only the upper bound is asserted.
constexpr double mostSwapsPerSecond = 75.0;

class PacedSketchWindow : public RealWindowTest {
  protected:
    // As startProgram, with the swap counter preloaded into the sketch, and its first frame
    // waited for.
    void SetUp() override {
        std::string why;
        if (!haveDisplay(why)) {
            if (std::getenv("SKETCH_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(swaps.ready());
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->connected());
        // A sanitized sketch wants its runtime first of all libraries; the counter, loaded
        // ahead of it, holds no sanitizer and intercepts nothing the runtime does.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string("ASAN_OPTIONS=") +
                                        (asan != nullptr ? std::string(asan) + ":" : "") +
                                        "verify_asan_link_order=0";
        program = std::make_unique<ChildProcess>(
            SKETCH_PATH, std::vector<std::string>{"MESA_DEBUG=1", "LD_PRELOAD=" SWAP_COUNTER_PATH,
                                                  swaps.environmentEntry(), asanOptions});
        ASSERT_GT(program->pid(), 0);
        window = x->waitForNewWindow(10.0);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << program->stderrText();
        ASSERT_TRUE(runTool("xdotool windowmove --sync " + windowId() + " 0 0"));
        ASSERT_TRUE(waitForSwapsBeyond(0, 10.0))
            << "no first frame; stderr: " << program->stderrText();
    }

    std::string windowId() const { return std::to_string(window); }

    bool waitForSwapsBeyond(std::uint64_t count, double seconds) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (swaps.swaps() > count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return swaps.swaps() > count;
    }

    struct Span {
        std::uint64_t swaps;
        double seconds;
    };
    // The swaps over about this long; the length is measured, since a loaded machine may
    // sleep longer than asked.
    Span swapsOver(double seconds) const {
        const auto start = Clock::now();
        const std::uint64_t before = swaps.swaps();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const std::uint64_t after = swaps.swaps();
        return {after - before, std::chrono::duration<double>(Clock::now() - start).count()};
    }

    SwapCountFile swaps;
};

TEST_F(PacedSketchWindow, StaticWindowSwapsNoFasterThanADisplayRefreshes) {
    const Span shown = swapsOver(2.0);
    EXPECT_GT(shown.swaps, 0u) << "the sketch stopped drawing";
    EXPECT_LE(shown.swaps / shown.seconds, mostSwapsPerSecond)
        << shown.swaps << " swaps in " << shown.seconds << " s";

    ASSERT_TRUE(runTool("xdotool mousemove 300 200 key Escape"));
    expectCleanExit("");
}

TEST_F(PacedSketchWindow, HiddenWindowMakesNoSwapsAndShownAgainSwapsAgain) {
    ASSERT_TRUE(runTool("xdotool windowunmap --sync " + windowId()));
    // A frame under way when the unmap arrived may still reach its swap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Span hidden = swapsOver(1.5);
    EXPECT_EQ(hidden.swaps, 0u) << "swaps while unmapped, over " << hidden.seconds << " s";
    ASSERT_TRUE(program->running()) << program->stderrText();

    const std::uint64_t beforeShown = swaps.swaps();
    ASSERT_TRUE(runTool("xdotool windowmap --sync " + windowId()));
    EXPECT_TRUE(waitForSwapsBeyond(beforeShown, 10.0)) << "no frame after the window came back";

    ASSERT_TRUE(runTool("xdotool mousemove 300 200 key Escape"));
    expectCleanExit("");
}

} // namespace
