// The sketch on the offscreen window: every check reads the window back and compares it
// with the same session replayed on plain cairo.
#include "child_case.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofTexture.h"
#include "sketch_reference.h"
#include "testApp.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int canvasWidth = 1024;
constexpr int canvasHeight = 768;
constexpr int grey = 90;

// Drives the sketch and its reference with the same input, and compares what they show.
class SketchTest : public ::testing::Test {
  protected:
    SketchTest() : reference(canvasWidth, canvasHeight) {}

    void SetUp() override {
        ofSetupOpenGL(&window, canvasWidth, canvasHeight, OF_WINDOW);
        ASSERT_TRUE(window.isReady());
        ofRunApp(new testApp);
    }

    void press(int x, int y, int button) {
        window.pressMouse(x, y, button);
        reference.press(x, y);
    }
    void drag(int x, int y) {
        window.dragMouse(x, y);
        reference.drag(x, y);
    }
    void resize(int w, int h) {
        window.resize(w, h);
        reference.resizeWindow(w, h);
    }

    // One more frame, read back and compared with the reference.
    bool frameMatches(const std::string& name) {
        window.step();
        window.readPixels(pixels);
        return reference.expectShown(pixels, window.getWidth(), window.getHeight(),
                                     "sketch-" + name);
    }

    // The channels of one pixel of the last frame read back.
    const unsigned char* pixel(int x, int y) const {
        return pixels.data() + (static_cast<size_t>(y) * window.getWidth() + x) * 4;
    }

    ofAppEglWindow window;
    SketchReference reference;
    std::vector<unsigned char> pixels;
};

TEST_F(SketchTest, StartShowsTheGreyCanvasWithZeroOnTheMiddleBaseline) {
    EXPECT_TRUE(frameMatches("start"));

    // Independently of the reference: the digit is opaque white, and sits right of x = 50
    // on the baseline at y = 384 (a round glyph overshoots it by a pixel or two at most).
    int whitePixels = 0;
    int top = canvasHeight, bottom = -1, left = canvasWidth;
    for (int y = 0; y < canvasHeight; ++y) {
        for (int x = 0; x < canvasWidth; ++x) {
            const unsigned char* p = pixel(x, y);
            ASSERT_EQ(p[3], 255) << "at " << x << ", " << y;
            if (p[0] == grey && p[1] == grey && p[2] == grey) {
                continue;
            }
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "not grey-to-white at " << x << ", " << y;
            whitePixels += p[0] == 255;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
        }
    }
    EXPECT_GT(whitePixels, 500);
    EXPECT_GE(left, 50);
    EXPECT_LT(left, 70);
    EXPECT_GE(bottom, 383);
    EXPECT_LE(bottom, 386);
    EXPECT_GT(top, 384 - 125);
}

TEST_F(SketchTest, EachPressWithAnyButtonClearsAndShowsTheNextCount) {
    struct Click {
        int x, y, button;
    };
    // Every button, anywhere, and on to two digits, which must wipe the one before.
    const Click clicks[] = {{10, 10, 0},   {1000, 700, 1}, {512, 384, 2}, {0, 767, 0},
                            {1023, 0, 2},  {300, 500, 1},  {70, 380, 0},  {600, 100, 0},
                            {400, 600, 2}, {900, 300, 1},  {20, 740, 0}};
    window.step();
    int count = 0;
    for (const Click& c : clicks) {
        // Strokes in every corner of the canvas before the press, which must remove them.
        drag(c.x / 2, c.y / 2);
        drag(canvasWidth - 1, canvasHeight - 1);
        drag(5, 700);
        press(c.x, c.y, c.button);
        // Neither a release elsewhere nor plain movement draws anything.
        window.releaseMouse(canvasWidth - 1 - c.x, canvasHeight - 1 - c.y, c.button);
        window.moveMouse(200, 200);
        ++count;
        if (!frameMatches("press-" + std::to_string(count))) {
            break;
        }
    }
    EXPECT_EQ(count, static_cast<int>(std::size(clicks)));
}

TEST_F(SketchTest, DragChainStrokesEachSegmentBackToThePreviousEvent) {
    window.step();
    press(100, 100, 0);
    drag(200, 100);
    drag(200, 200);
    drag(100, 200);
    drag(100, 100);
    // Back across the square's diagonal and out again: segments that cross each other.
    drag(200, 200);
    drag(150, 80);
    EXPECT_TRUE(frameMatches("drag-chain"));

    // One 3-pixel stroke covers rows 99 and 100 fully, at white alpha 100 over grey; where
    // two segments meet at the corner, the second blends over the first.
    const int once = pixel(150, 99)[0];
    const int twice = pixel(199, 100)[0];
    EXPECT_NEAR(once, grey + (255 - grey) * 100 / 255, 1);
    EXPECT_NEAR(twice, once + (255 - once) * 100 / 255, 2);
}

TEST_F(SketchTest, DragWithoutAShownPressStartsAtTheOrigin) {
    // Before the first frame the press is dropped: no count, no last point.
    window.pressMouse(600, 400, 0);
    window.step();
    drag(300, 200);
    EXPECT_TRUE(frameMatches("drag-from-origin"));
    EXPECT_GT(pixel(1, 1)[0], grey);
}

TEST_F(SketchTest, CounterBaselineIsHalfTheCurrentWindowHeightRoundedDown) {
    // 767 gives 383; 901 puts it below the middle of the canvas, at 450.
    window.step();
    for (int h : {767, 901}) {
        SCOPED_TRACE(h);
        resize(canvasWidth, h);
        press(40, 40, 0);
        EXPECT_TRUE(frameMatches("counter-at-height-" + std::to_string(h)));
    }
}

TEST_F(SketchTest, KeysOtherThanEscChangeNothing) {
    window.step();
    press(500, 500, 0);
    drag(700, 600);
    ASSERT_TRUE(frameMatches("before-keys"));
    const int keys[] = {'a', 'Z', ' ', '0', 13, 8, 9, 127, 26, 28, 255};
    for (int key : keys) {
        SCOPED_TRACE(key);
        window.pressKey(key);
        window.releaseKey(key);
        EXPECT_TRUE(frameMatches("after-key-" + std::to_string(key)));
    }
}

struct ResizeCase {
    const char* name;
    bool powerOfTwo;
    int width;
    int height;
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.name;
}

// Rectangle textures are exactly the canvas's size; power-of-two ones are 1024 x 1024,
// so a taller window still passes the texture's size check.
class SketchResizeTest : public SketchTest, public ::testing::WithParamInterface<ResizeCase> {
  protected:
    void SetUp() override {
        if (GetParam().powerOfTwo) {
            ofDisableArbTex();
        }
        SketchTest::SetUp();
    }
    void TearDown() override { ofEnableArbTex(); }
};

TEST_P(SketchResizeTest, CanvasStaysOneToOneAtTheTopLeft) {
    const ResizeCase& c = GetParam();
    window.step();
    press(300, 300, 0);
    drag(1000, 700);
    resize(c.width, c.height);
    ASSERT_TRUE(frameMatches(std::string(c.name) + "-resized"));

    // Drawing after the resize reaches the window too, so every frame is uploaded.
    press(c.width - 1, c.height - 1, 2);
    drag(10, 10);
    drag(1023, 767);
    EXPECT_TRUE(frameMatches(std::string(c.name) + "-drawn"));

    resize(canvasWidth, canvasHeight);
    EXPECT_TRUE(frameMatches(std::string(c.name) + "-restored"));
}

const ResizeCase resizeCases[] = {
    {"rect-smaller", false, 800, 600},    {"rect-larger", false, 1280, 900},
    {"rect-taller", false, 1024, 1000},   {"rect-narrow-tall", false, 640, 1024},
    {"pot-smaller", true, 800, 600},      {"pot-larger", true, 1280, 900},
    {"pot-taller", true, 1024, 1000},     {"pot-taller-than-texture", true, 1024, 1100},
    {"pot-narrow-tall", true, 640, 1024},
};

INSTANTIATE_TEST_SUITE_P(Sizes, SketchResizeTest, ::testing::ValuesIn(resizeCases),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

// Runs the sketch to its first frames, draws, then presses Esc; returns only if Esc did not
// end the process.
const ChildCase sketchUntilEsc("sketch-until-esc", [](const std::vector<std::string>&) {
    ofAppEglWindow window;
    ofSetupOpenGL(&window, canvasWidth, canvasHeight, OF_WINDOW);
    if (!window.isReady()) {
        return 2;
    }
    ofRunApp(new testApp);
    window.step();
    window.pressMouse(100, 100, 0);
    window.dragMouse(300, 200);
    window.step(2);
    window.pressKey(OF_KEY_ESC);
    return 3;
});

TEST(SketchExitTest, EscEndsTheProcessWithStatusZeroAndPrintsNothing) {
    ChildProcess child = sketchUntilEsc.start();
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.waitForExit(60.0), 0) << child.stderrText();
    EXPECT_EQ(child.stdoutText(), "");
}

} // namespace
