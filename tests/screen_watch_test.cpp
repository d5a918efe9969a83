// The screen watch's arithmetic, without a server: a mode's refresh rate from its timings,
// and the rate of the output under a point.
#include "x11_screen_watch.h"

#include <X11/extensions/randr.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

// 640 x 480's timings at 60 Hz: 25.2 MHz over 800 x 525.
TEST(ScreenWatchModeRate, FollowsTheTimingsAndRandRsScanFlags) {
    const struct {
        const char* name;
        unsigned long dotClock;
        unsigned hTotal;
        unsigned vTotal;
        unsigned long flags;
        double hz;
    } cases[] = {
        {"progressive", 25200000, 800, 525, 0, 60.0},
        // Each line sent twice: half the frames.
        {"double scan", 25200000, 800, 525, RR_DoubleScan, 30.0},
        // Half the lines each field: fields at twice the rate.
        {"interlaced", 25200000, 800, 525, RR_Interlace, 120.0},
        {"both", 25200000, 800, 525, RR_DoubleScan | RR_Interlace, 60.0},
        // Flags that do not change the scan.
        {"sync polarities", 25200000, 800, 525, RR_HSyncNegative | RR_VSyncNegative, 60.0},
        // 1920 x 1080 at 60 Hz, and interlaced at 60 fields (CEA-861).
        {"1080p", 148500000, 2200, 1125, 0, 60.0},
        {"1080i", 74250000, 2200, 1125, RR_Interlace, 60.0},
        // No timings (Xvfb's modes): the rate is unknown.
        {"no horizontal total", 25200000, 0, 525, 0, 0.0},
        {"no vertical total", 25200000, 800, 0, 0, 0.0},
        {"no clock", 0, 800, 525, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ScreenWatch::modeRate(c.dotClock, c.hTotal, c.vTotal, c.flags), c.hz);
    }
}

// Two outputs side by side, the right one without a rate, and a clone of the left.
TEST(ScreenWatchRateAt, TakesTheFirstOutputWithARateUnderThePoint) {
    const std::vector<ScreenWatch::Output> outputs = {
        {0, 0, 1920, 1080, 144.0},
        {1920, 0, 1280, 1024, 0.0},
        {0, 0, 1920, 1080, 60.0},
    };
    const double screen = 50.0;
    const struct {
        const char* name;
        int x, y;
        double hz;
    } cases[] = {
        {"the left output's corner", 0, 0, 144.0},
        {"its last pixel", 1919, 1079, 144.0},
        {"just right of it: the output without a rate", 1920, 0, screen},
        {"just below it: no output", 0, 1080, screen},
        {"left of the screen", -1, 10, screen},
        {"the right output's last pixel", 3199, 1023, screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ScreenWatch::rateAt(outputs, screen, c.x, c.y), c.hz);
    }
    EXPECT_DOUBLE_EQ(ScreenWatch::rateAt({}, screen, 10, 10), screen);
    EXPECT_DOUBLE_EQ(ScreenWatch::rateAt({}, 0.0, 10, 10), 0.0);
}

} // namespace
