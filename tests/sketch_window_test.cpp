// The built program in a real X window, driven with real input from xdotool, its picture
// taken from the screen and compared with an independent plain-cairo rendering.
#include "real_window_test.h"
#include "sketch_reference.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int width = 1024;
constexpr int height = 768;

class SketchWindow : public RealWindowTest {
  protected:
    // Input before the first frame is dropped, as it must be: each test starts once the
    // window shows the sketch's first picture, as a person would.
    void SetUp() override {
        startProgram(SKETCH_PATH);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SketchReference start(width, height);
        std::vector<unsigned char> shot;
        ASSERT_TRUE(x->waitForPicture(width, height, start.windowPixels(), 20.0, shot))
            << "no first frame; stderr: " << program->stderrText();
    }

    // The screen shows the reference within a few seconds; the last screenshot is compared
    // exactly, and written out with the reference and a diff when they differ.
    void expectScreenShows(SketchReference& reference, const std::string& name) {
        const int w = reference.windowWidth();
        const int h = reference.windowHeight();
        std::vector<unsigned char> shot;
        x->waitForPicture(w, h, reference.windowPixels(), 10.0, shot);
        reference.expectShown(shot, w, h, name);
    }

    // A drag as a hand makes it: a press at the first point, then moves, each one motion
    // event that the server has made before the next is sent, then the release; replayed on
    // the reference as well.
    void dragThrough(SketchReference& reference, const std::vector<std::pair<int, int>>& points) {
        std::string command = "xdotool";
        for (size_t i = 0; i < points.size(); ++i) {
            command += " mousemove --sync " + std::to_string(points[i].first) + " " +
                       std::to_string(points[i].second) + (i == 0 ? " mousedown 1" : "");
        }
        ASSERT_TRUE(runTool(command + " mouseup 1"));
        reference.press(points.front().first, points.front().second);
        for (size_t i = 1; i < points.size(); ++i) {
            reference.drag(points[i].first, points[i].second);
        }
    }

    // Esc ends the program with status 0, and it printed nothing at all.
    void escEndsCleanly() {
        ASSERT_TRUE(runTool("xdotool key Escape"));
        expectCleanExit("");
    }
};

TEST_F(SketchWindow, StartPressAndDragShowTheReferencePictureThenEscEndsCleanly) {
    int w = 0;
    int h = 0;
    x->windowSize(window, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(x->windowName(window), "");

    SketchReference reference(width, height);
    expectScreenShows(reference, "window-start");

    ASSERT_TRUE(runTool("xdotool mousemove 300 500 click 1"));
    reference.press(300, 500);
    expectScreenShows(reference, "window-press");

    dragThrough(reference, {{100, 100}, {180, 140}, {260, 260}, {120, 300}});
    expectScreenShows(reference, "window-drag");

    // Esc twice, as key repeat sends it: the first ends the program.
    ASSERT_TRUE(runTool("xdotool key a key --delay 0 Escape Escape"));
    expectCleanExit("");
}

TEST_F(SketchWindow, CanvasGrowsWithTheWindowAndTakesStrokesBeyondItsFirstSize) {
    int screenWidth = 0;
    int screenHeight = 0;
    x->screenSize(screenWidth, screenHeight);
    ASSERT_GT(screenWidth, 0);
    const int grownWidth = std::min(1280, screenWidth);
    const int grownHeight = std::min(1000, screenHeight);
    if (grownWidth <= width || grownHeight <= height) {
        GTEST_SKIP() << "a screen of " << screenWidth << " x " << screenHeight
                     << " has no room to grow the window";
    }
    SketchReference reference(width, height);
    reference.setCanvasLimit(screenWidth, screenHeight);
    expectScreenShows(reference, "window-before-growth");

    ASSERT_TRUE(runTool("xdotool windowsize --sync " + std::to_string(window) + " " +
                        std::to_string(grownWidth) + " " + std::to_string(grownHeight)));
    int w = 0;
    int h = 0;
    x->windowSize(window, w, h);
    ASSERT_EQ(w, grownWidth);
    ASSERT_EQ(h, grownHeight);
    reference.resizeWindow(grownWidth, grownHeight);

    // The press comes after the resize; once its counter, at half the new height, is on
    // screen, a frame has run since the resize and the canvas has grown.
    ASSERT_TRUE(runTool("xdotool mousemove 600 900 click 1"));
    reference.frame();
    reference.press(600, 900);
    expectScreenShows(reference, "window-grown-press");

    dragThrough(
        reference,
        {{900, 300}, {1100, 400}, {grownWidth - 30, grownHeight - 50}, {200, grownHeight - 20}});
    expectScreenShows(reference, "window-grown-drag");

    escEndsCleanly();
}

TEST_F(SketchWindow, WindowManagerCloseEndsCleanly) {
    SketchReference reference(width, height);
    expectScreenShows(reference, "window-before-close");
    x->sendDeleteWindow(window);
    expectCleanExit("");
}

// A wheel notch or a touchpad's two-finger scroll is no click: the drawing stays, and the
// next real press shows the next count.
TEST_F(SketchWindow, ScrollsKeepTheDrawing) {
    SketchReference reference(width, height);
    ASSERT_TRUE(runTool("xdotool mousemove 300 500 click 1"));
    reference.press(300, 500);
    dragThrough(reference, {{100, 100}, {400, 300}});
    expectScreenShows(reference, "window-before-scrolls");

    ASSERT_TRUE(runTool("xdotool mousemove 500 400 click 4 click 5 click 6 click 7 click 4"));
    // A real click after the scrolls shows once the scrolls have been handled.
    ASSERT_TRUE(runTool("xdotool mousemove 600 100 click 1"));
    reference.press(600, 100);
    expectScreenShows(reference, "window-after-scrolls");
    escEndsCleanly();
}

// A drag that leaves the window goes on under the pointer grab, with points outside the
// window; what libXi keeps for that grab must not fail the sanitizer build.
TEST_F(SketchWindow, DragLeavingTheWindowStrokesToItsEdgeAndEndsCleanly) {
    EXPECT_EQ(x->windowClass(window), "cairo-sketch/cairo-sketch");
    SketchReference reference(width, height);
    dragThrough(reference, {{100, 100}, {500, 500}, {1200, 1000}});
    // Back over the window, where the keys go.
    ASSERT_TRUE(runTool("xdotool mousemove 300 300"));
    expectScreenShows(reference, "window-drag-out");
    escEndsCleanly();
}

} // namespace
