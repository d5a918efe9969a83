// The sketch on the offscreen window: every check reads the window back and compares it
// with the same session replayed on plain cairo.
#include "captured_stdout.h"
#include "child_case.h"
#include "heap_exhaustion.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofTexture.h"
#include "sketch_reference.h"
#include "testApp.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    void step(int frames = 1) {
        window.step(frames);
        reference.frame();
    }

    // One more frame, read back and compared with the reference.
    bool frameMatches(const std::string& name) {
        step();
        window.readPixels(pixels);
        return reference.expectShown(pixels, window.getWidth(), window.getHeight(),
                                     "sketch-" + name);
    }

    // Drags through the points, then the next frame shows the replay.
    bool dragsShow(std::initializer_list<std::pair<int, int>> points, const std::string& name) {
        for (const auto& point : points) {
            drag(point.first, point.second);
        }
        return frameMatches(name);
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
    step();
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
    step();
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

TEST_F(SketchTest, DragWhosePressWasDroppedDrawsNothingUntilAPressIsDelivered) {
    // Before the first frame the press is dropped: no count, no last point, and the drag that
    // follows it would otherwise stroke from the corner.
    window.pressMouse(600, 400, 0);
    step();
    window.dragMouse(300, 200);
    EXPECT_TRUE(frameMatches("drag-after-dropped-press"));
    EXPECT_EQ(pixel(1, 1)[0], grey);
    press(500, 500, 0);
    EXPECT_TRUE(dragsShow({{700, 600}, {650, 300}}, "drag-after-delivered-press"));
}

TEST_F(SketchTest, CounterBaselineIsHalfTheCurrentWindowHeightRoundedDown) {
    // 767 gives 383; 901 puts it below the middle of the canvas, at 450.
    step();
    for (int h : {767, 901}) {
        SCOPED_TRACE(h);
        resize(canvasWidth, h);
        press(40, 40, 0);
        EXPECT_TRUE(frameMatches("counter-at-height-" + std::to_string(h)));
    }
}

TEST_F(SketchTest, KeysOtherThanEscChangeNothing) {
    step();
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

// Rectangle textures are exactly the canvas's size, made anew as it grows; power-of-two ones
// start at 1024 x 1024, which holds a canvas up to 1024 high before it must be made anew.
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
    step();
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

// The kind of texture a growth test runs on.
struct TextureKind {
    const char* name;
    bool powerOfTwo;
};

void PrintTo(const TextureKind& kind, std::ostream* os) {
    *os << kind.name;
}

// Each test runs once on rectangle and once on power-of-two textures.
class SketchGrowthTest : public SketchTest, public ::testing::WithParamInterface<TextureKind> {
  protected:
    void SetUp() override {
        if (GetParam().powerOfTwo) {
            ofDisableArbTex();
        }
        SketchTest::SetUp();
    }
    void TearDown() override {
        window.setScreenSize(0, 0);
        ofEnableArbTex();
    }
};

TEST_P(SketchGrowthTest, CanvasGrowsWithTheWindowNeverShrinksAndKeepsItsPicture) {
    step();
    press(300, 300, 0);
    // Strokes against the right and bottom edges, cut there while the canvas is 1024 x 768.
    ASSERT_TRUE(dragsShow({{1020, 200}, {1200, 760}, {900, 900}}, "before-growth"));

    // The new area is grey, and the strokes stay cut at the old edges.
    resize(1400, 1000);
    ASSERT_TRUE(frameMatches("grown"));
    EXPECT_EQ(reference.canvasWidth(), 1400);
    EXPECT_EQ(reference.canvasHeight(), 1000);

    // Strokes beyond the old edges reach the window, still 3 pixels wide.
    ASSERT_TRUE(dragsShow({{1350, 950}, {1100, 780}}, "drawn-beyond-old-edges"));
    EXPECT_NE(pixel(1225, 865)[0], grey);

    // A smaller window shows the top-left; what is drawn beyond it is kept.
    resize(800, 600);
    ASSERT_TRUE(dragsShow({{1390, 990}, {500, 100}}, "shrunk"));
    resize(1400, 1000);
    ASSERT_TRUE(frameMatches("grown-again"));
    EXPECT_NE(pixel(1389, 989)[0], grey);

    // The counter's baseline follows the window's height: 500 here, and 550 once it grew
    // further, where the old canvas did not reach.
    press(700, 200, 1);
    ASSERT_TRUE(frameMatches("counter-at-500"));
    // A press before the next frame still finds the canvas as it was: its counter fits.
    resize(1500, 1101);
    press(40, 40, 0);
    step();
    drag(1490, 1090);
    EXPECT_TRUE(frameMatches("counter-at-550"));
}

TEST_P(SketchGrowthTest, ScreenSizeLimitsTheGrowthSilently) {
    step();
    press(200, 200, 0);
    CapturedStdout out;

    // Never beyond the screen, and never smaller than the canvas already is.
    window.setScreenSize(900, 700);
    reference.setCanvasLimit(900, 700);
    resize(1300, 900);
    drag(1250, 850);
    ASSERT_TRUE(frameMatches("screen-smaller-than-canvas"));
    EXPECT_EQ(reference.canvasWidth(), 1024);

    window.setScreenSize(1200, 1000);
    reference.setCanvasLimit(1200, 1000);
    // The same window on a larger screen: the canvas grows to the screen's width.
    step();
    drag(1280, 200);
    ASSERT_TRUE(frameMatches("screen-limits-width"));
    EXPECT_EQ(reference.canvasWidth(), 1200);
    EXPECT_EQ(reference.canvasHeight(), 900);
    EXPECT_EQ(pixel(1210, 200)[0], grey);

    resize(1300, 1100);
    step();
    drag(600, 1090);
    EXPECT_TRUE(frameMatches("screen-limits-both"));
    // A limit by the screen is no error: nothing is printed.
    EXPECT_EQ(out.finish(), "");
}

TEST_P(SketchGrowthTest, TextureLimitStopsTheGrowthWithOneErrorLinePerSize) {
    const int largest = ofTexture::getMaxSize();
    GLint glLimit = 0;
    glGetIntegerv(GetParam().powerOfTwo ? GL_MAX_TEXTURE_SIZE : GL_MAX_RECTANGLE_TEXTURE_SIZE,
                  &glLimit);
    ASSERT_GT(largest, 0);
    EXPECT_LE(largest, glLimit);
    EXPECT_GT(2 * largest, glLimit);
    if (largest + 32 > 32767) {
        GTEST_SKIP() << "the texture limit " << largest << " is beyond cairo's own";
    }
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    ASSERT_GT(viewport[0], 0);
    // What each window too wide for the texture prints: the canvas's limit at its first
    // update, and, when the window is wider than OpenGL can draw, the kit's line at the frame
    // it skips.
    const auto printedAt = [&](int w, int h, int canvasHeight) {
        const std::string limited = std::to_string(largest) + " x " + std::to_string(canvasHeight);
        std::string lines = "OF_ERROR: canvas limited to " + limited + ", short of " +
                            std::to_string(w) + " x " + std::to_string(canvasHeight) +
                            ": no texture or canvas side may exceed " + std::to_string(largest) +
                            " pixels\n";
        if (w > viewport[0] || h > viewport[1]) {
            lines += "OF_ERROR: window of " + std::to_string(w) + " x " + std::to_string(h) +
                     " is larger than OpenGL can draw (" + std::to_string(viewport[0]) + " x " +
                     std::to_string(viewport[1]) + "): not drawing until it is smaller\n";
        }
        return lines;
    };
    reference.setCanvasLimit(largest, largest);
    step();

    // The window is wider than the texture only for a few frames, which OpenGL may not be
    // able to draw; pictures are compared once it is back within the limit.
    CapturedStdout wide;
    resize(largest + 16, 64);
    step();
    press(largest - 200, 30, 0);
    drag(largest + 10, 30);
    step(3);
    EXPECT_EQ(wide.finish(), printedAt(largest + 16, 64, 768));

    resize(largest, 64);
    ASSERT_TRUE(frameMatches("at-texture-limit"));
    EXPECT_NE(pixel(largest - 1, 30)[0], grey);

    // A new size past the limit is reported once more; a size within the canvas is not.
    CapturedStdout wider;
    resize(largest + 32, 800);
    step(3);
    resize(1000, 700);
    step(3);
    EXPECT_EQ(wider.finish(), printedAt(largest + 32, 800, 800));
    drag(900, 790);
    resize(1000, 800);
    EXPECT_TRUE(frameMatches("grown-in-height-at-limit"));
}

INSTANTIATE_TEST_SUITE_P(Textures, SketchGrowthTest,
                         ::testing::Values(TextureKind{"rectangle", false},
                                           TextureKind{"powerOfTwo", true}),
                         [](const ::testing::TestParamInfo<TextureKind>& info) {
                             return std::string(info.param.name);
                         });

// The growth the memory tests make fail: a canvas of 1024 x 768 to 8000 x 768, whose texture
// and two canvas buffers each take this much.
constexpr int grownWidth = 8000;
constexpr size_t grownBytes = size_t{4} * grownWidth * canvasHeight;

// The sketch in a window of 8000 x 100 whose canvas is held back for one frame, then its
// address space capped at what it uses plus a margin, and the canvas let grow. With the one
// argument "texture", the margin is half of what a texture of the new size was measured to
// take: it cannot be had. With "canvas", it is that texture and half a canvas buffer: the
// texture can be had, the canvas's buffers cannot. Halves either way, for what else the
// process maps meanwhile; measured, not fixed, since the driver's share moves with its
// releases. The growth fails: the window must show the picture as it was, a drag beyond the
// old edge cut there; once the cap is lifted, the next new size must grow. Status 0 when both
// pictures are as expected.
const ChildCase sketchGrowthUnderAddressCap(
    "sketch-growth-under-address-cap", [](const std::vector<std::string>& arguments) {
        if (arguments.size() != 1 || (arguments[0] != "texture" && arguments[0] != "canvas")) {
            return 2;
        }
        ofAppEglWindow window;
        ofSetupOpenGL(&window, canvasWidth, canvasHeight, OF_WINDOW);
        if (!window.isReady()) {
            return 2;
        }
        ofRunApp(new testApp);
        SketchReference reference(canvasWidth, canvasHeight);
        window.step();
        window.pressMouse(100, 100, 0);
        reference.press(100, 100);
        // A screen no larger than the canvas holds the growth back for one frame, so that the
        // wide window's own memory is taken before the cap.
        window.setScreenSize(canvasWidth, canvasHeight);
        window.resize(grownWidth, 100);
        window.step();
        size_t textureCost = 0;
        {
            ofTexture probe;
            const size_t before = addressSpaceInUse();
            if (!probe.allocate(grownWidth, canvasHeight, GL_RGBA)) {
                return 2;
            }
            textureCost = addressSpaceInUse() - before;
        }
        const size_t spare =
            arguments[0] == "texture" ? textureCost / 2 : textureCost + grownBytes / 2;
        std::fprintf(stderr, "texture of %d x %d: %zu bytes; %zu bytes to spare\n", grownWidth,
                     canvasHeight, textureCost, spare);
        if (!limitAddressSpace(spare)) {
            return 2;
        }
        window.setScreenSize(0, 0);
        window.step(4);
        window.dragMouse(7000, 50);
        window.step();
        reference.resizeWindow(grownWidth, 100);
        reference.drag(7000, 50);
        std::vector<unsigned char> pixels;
        window.readPixels(pixels);
        const std::string name = "sketch-no-" + arguments[0] + "-";
        const bool kept = reference.expectShown(pixels, window.getWidth(), window.getHeight(),
                                                name + "not-grown");

        if (!liftAddressSpaceLimit()) {
            return 2;
        }
        window.resize(grownWidth + 100, 100);
        window.step();
        reference.resizeWindow(grownWidth + 100, 100);
        reference.frame();
        window.readPixels(pixels);
        const bool grown = reference.expectShown(pixels, window.getWidth(), window.getHeight(),
                                                 name + "grown-after-cap");
        std::fprintf(stderr, "%s%s", kept ? "" : "picture changed\n",
                     grown ? "" : "no growth afterwards\n");
        return kept && grown ? 0 : 1;
    });

// Without room for the texture, or with room for it but not for the canvas's two buffers, the
// picture stays, and one line says why.
TEST(SketchMemory, FailedGrowthKeepsThePictureAndIsLoggedOnce) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the cap allows";
#else
    const struct {
        const char* shortOf;
        std::string line;
    } cases[] = {
        {"texture", "OF_ERROR: texture of 8000 x 768 texels not allocated (GL error 1285). "
                    "keeping the old one...\n"},
        {"canvas", "OF_ERROR: canvas size 8000 x 768 refused: could not allocate two buffers of " +
                       std::to_string(grownBytes) + " bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("no room for the ") + c.shortOf);
        ChildProcess child = sketchGrowthUnderAddressCap.start({c.shortOf});
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(child.waitForExit(60.0), 0) << child.describeExit() << "\n" << child.stderrText();
        EXPECT_EQ(child.stdoutText(), c.line) << child.stderrText();
    }
#endif
}

// True when every pixel of the frame read back is the sketch's opaque grey.
bool allGrey(const std::vector<unsigned char>& pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] != grey || pixels[i + 1] != grey || pixels[i + 2] != grey ||
            pixels[i + 3] != 255) {
            return false;
        }
    }
    return !pixels.empty();
}

// A window wider or higher than any texture can be: the sketch starts without its texture.
// The window must show the background alone, before and after input and at a size OpenGL
// can draw, and nothing but the texture's own line (and the kit's, for a window larger than
// OpenGL can draw) may be printed: no upload is tried into a texture that is not there.
TEST(SketchTexture, NoTextureAtTheStartShowsTheBackgroundAndOnlyTheTexturesLine) {
    for (bool powerOfTwo : {false, true}) {
        for (bool tooWide : {true, false}) {
            SCOPED_TRACE(std::string(powerOfTwo ? "power-of-two" : "rectangle") +
                         (tooWide ? ", too wide" : ", too high"));
            if (powerOfTwo) {
                ofDisableArbTex();
            }
            ofAppEglWindow window;
            ofSetupOpenGL(&window, 64, 64, OF_WINDOW);
            ASSERT_TRUE(window.isReady());
            const int largest = ofTexture::getMaxSize();
            ASSERT_GT(largest, 0);
            GLint viewport[2] = {0, 0};
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
            const int w = tooWide ? largest + 1 : 64;
            const int h = tooWide ? 64 : largest + 1;
            window.resize(w, h);
            ASSERT_EQ(window.getWidth(), w);

            CapturedStdout out;
            ofRunApp(new testApp);
            window.step(2);
            window.resize(300, 200);
            std::vector<unsigned char> pixels;
            window.step();
            window.readPixels(pixels);
            EXPECT_TRUE(allGrey(pixels)) << "at the start";
            window.pressMouse(100, 100, 0);
            window.dragMouse(250, 150);
            window.step(2);
            window.readPixels(pixels);
            EXPECT_TRUE(allGrey(pixels)) << "after a press and a drag";

            std::string expected = "OF_ERROR: texture size " + std::to_string(w) + " x " +
                                   std::to_string(h) + " exceeds the largest side " +
                                   std::to_string(largest) + ". not allocating...\n";
            if (w > viewport[0] || h > viewport[1]) {
                expected += "OF_ERROR: window of " + std::to_string(w) + " x " + std::to_string(h) +
                            " is larger than OpenGL can draw (" + std::to_string(viewport[0]) +
                            " x " + std::to_string(viewport[1]) +
                            "): not drawing until it is smaller\n";
            }
            EXPECT_EQ(out.finish(), expected);
            ofEnableArbTex();
        }
    }
}

// The sketch starts where its canvas's two buffers can be had but not cairo's own small
// objects (as canvas-begin-when-cairo-fails in the canvas's tests). Status 0 when the window
// then shows the background alone, before and after input.
const ChildCase
    sketchWhenCairoFails("sketch-when-cairo-fails", [](const std::vector<std::string>&) {
        ofAppEglWindow window;
        ofSetupOpenGL(&window, canvasWidth, canvasHeight, OF_WINDOW);
        if (!window.isReady() || mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 1) {
            return 2;
        }
        // Made before memory runs out: only the sketch's setup runs without it. The first swap
        // interval set allocates the EGL library's own state, which would take the room.
        auto* app = new testApp;
        ofSetVerticalSync(true);
        const size_t bytes = size_t{4} * canvasWidth * canvasHeight;
        void* room[2] = {std::malloc(bytes), std::malloc(bytes)};
        if (room[0] == nullptr || room[1] == nullptr || !limitAddressSpace(0)) {
            return 2;
        }
        std::optional<HeapExhaustion> exhaustion;
        exhaustion.emplace();
        std::free(room[0]);
        std::free(room[1]);
        ofRunApp(app);
        exhaustion.reset();
        if (!liftAddressSpaceLimit()) {
            return 2;
        }
        std::vector<unsigned char> pixels;
        window.step();
        window.readPixels(pixels);
        const bool greyAtStart = allGrey(pixels);
        window.pressMouse(100, 100, 0);
        window.dragMouse(300, 200);
        window.step();
        window.readPixels(pixels);
        const bool greyAfterInput = allGrey(pixels);
        std::fprintf(stderr, "%s%s", greyAtStart ? "" : "not grey at the start\n",
                     greyAfterInput ? "" : "not grey after input\n");
        return greyAtStart && greyAfterInput ? 0 : 1;
    });

TEST(SketchMemory, CairoFailingAtTheStartShowsTheBackgroundWithOneLine) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the cap allows";
#else
    ChildProcess child = sketchWhenCairoFails.start();
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.waitForExit(60.0), 0) << child.describeExit() << "\n" << child.stderrText();
    EXPECT_EQ(child.stdoutText(), "OF_ERROR: canvas size 1024 x 768 refused: out of memory\n");
#endif
}

TEST(SketchClicks, CountStopsAtTheLargestValueInsteadOfOverflowing) {
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const struct {
        std::int32_t before;
        std::int32_t after;
    } cases[] = {
        {0, 1}, {1, 2}, {9, 10}, {1999999999, 2000000000}, {top - 1, top}, {top, top},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testApp::nextClickCount(c.before), c.after) << c.before;
    }
}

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
    EXPECT_EQ(child.waitForExit(60.0), 0) << child.describeExit() << "\n" << child.stderrText();
    EXPECT_EQ(child.stdoutText(), "");
}

} // namespace
