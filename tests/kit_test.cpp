// The kit through its offscreen window: loop order, input gating and delivery, textures,
// colour state, the log and the exit path.
#include "captured_stdout.h"
#include "child_case.h"
#include "gl_checks.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofCore.h"
#include "ofFrameClock.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofState.h"
#include "ofTexture.h"
#include "ofUtils.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using Log = std::vector<std::string>;

// Records every handler call, and in draw what the loop set up just before it.
class RecordingApp : public ofBaseApp {
  public:
    explicit RecordingApp(Log& log) : log(log) {}
    ~RecordingApp() override { log.push_back("destroyed"); }

    void setup() override { log.push_back("setup"); }
    void update() override { log.push_back("update"); }
    void draw() override {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        unsigned char corner[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        GLfloat projection[16] = {};
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        // Window pixel (w, h) must land on clip (1, -1): origin top-left, y down.
        const float clipX = projection[0] * ofGetWidth() + projection[12];
        const float clipY = projection[5] * ofGetHeight() + projection[13];
        std::ostringstream line;
        line << "draw viewport " << viewport[2] << "x" << viewport[3] << " clear " << int(corner[0])
             << "," << int(corner[1]) << "," << int(corner[2]) << " screen "
             << (projection[12] == -1.0f && projection[13] == 1.0f && clipX == 1.0f &&
                 clipY == -1.0f);
        log.push_back(line.str());
    }
    void exit() override { log.push_back("exit"); }
    void windowResized(int w, int h) override { log.push_back(event("resized", w, h)); }
    void keyPressed(int key) override { log.push_back(event("keyPressed", key)); }
    void keyReleased(int key) override { log.push_back(event("keyReleased", key)); }
    void mouseMoved(int x, int y) override { log.push_back(event("moved", x, y)); }
    void mouseDragged(int x, int y, int b) override { log.push_back(event("dragged", x, y, b)); }
    void mousePressed(int x, int y, int b) override { log.push_back(event("pressed", x, y, b)); }
    void mouseReleased() override { log.push_back("released()"); }
    void mouseReleased(int x, int y, int b) override { log.push_back(event("released", x, y, b)); }

  private:
    template <typename... Ints> std::string event(const char* name, Ints... values) {
        std::ostringstream line;
        line << name;
        ((line << ' ' << values), ...);
        return line.str();
    }
    Log& log;
};

// Forwards to the offscreen window and records what the loop asks of a backend.
class RecordingWindow : public ofAppEglWindow {
  public:
    explicit RecordingWindow(Log& log) : log(log) {}
    void pollEvents() override { log.push_back("input"); }
    void swapBuffers() override {
        log.push_back("swap");
        ofAppEglWindow::swapBuffers();
    }

  private:
    Log& log;
};

std::string joined(const Log& log) {
    std::string all;
    for (const std::string& line : log) {
        all += line + "\n";
    }
    return all;
}

TEST(KitLoop, RunsSetupThenUpdateOnceThenInputUpdateClearScreenDrawSwapPerTurn) {
    Log log;
    {
        RecordingWindow window(log);
        ofSetupOpenGL(&window, 64, 48, OF_WINDOW);
        ASSERT_TRUE(window.isReady());
        ofBackground(1, 2, 3);
        ofRunApp(new RecordingApp(log));
        log.push_back("-- ofRunApp returned");
        window.step(2);
        log.push_back("-- window closing");
    }
    EXPECT_EQ(joined(log), "setup\n"
                           "update\n"
                           "-- ofRunApp returned\n"
                           "input\n"
                           "update\n"
                           "draw viewport 64x48 clear 1,2,3 screen 1\n"
                           "swap\n"
                           "input\n"
                           "update\n"
                           "draw viewport 64x48 clear 1,2,3 screen 1\n"
                           "swap\n"
                           "-- window closing\n"
                           "exit\n"
                           "destroyed\n");
}

TEST(KitLoop, SetupOpenGLLeavesTheKitDefaults) {
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 32, 16, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(ofGetWidth(), 32);
    EXPECT_EQ(ofGetHeight(), 16);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    const float* bg = ofBgColorPtr();
    EXPECT_FLOAT_EQ(bg[0], 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(bg[1], 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(bg[2], 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(bg[3], 1.0f);
    GLfloat color[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0] + color[1] + color[2] + color[3], 4.0f);
    ofSetVerticalSync(true);
    EXPECT_EQ(window.getSwapInterval(), 1);
}

// A backend that cannot make its window or context.
class FailingWindow : public ofAppEglWindow {
  public:
    bool setupOpenGL(int, int, int) override { return false; }
};

// Reports straight to standard error, which the test reads after the process ended.
class StderrApp : public ofBaseApp {
  public:
    ~StderrApp() override { std::fputs("destroyed\n", stderr); }
    void keyPressed(int key) override { std::fprintf(stderr, "keyPressed %d\n", key); }
    void exit() override { std::fputs("exit\n", stderr); }
};

// As StderrApp, and says when it is started and run.
class StartedStderrApp : public StderrApp {
  public:
    void setup() override { std::fputs("setup\n", stderr); }
    void update() override { std::fputs("update\n", stderr); }
};

const ChildCase failedSetUp("kit-failed-set-up", [](const std::vector<std::string>&) {
    FailingWindow window;
    ofSetupOpenGL(&window, 64, 48, OF_WINDOW);
    std::fprintf(stderr, "size %d x %d\n", ofGetWidth(), ofGetHeight());
    ofRunApp(new StartedStderrApp);
    std::fputs("ofRunApp returned\n", stderr);
    return 0;
});

// A program whose window could not be made must not end as if it had run: ofSetupOpenGL says
// why in one line, keeps no window, and ofRunApp ends the process with status 1 without
// starting the app or saying more. In a child case: it ends the process.
TEST(KitLoop, WindowWhoseSetUpFailsEndsWithStatusOneAndOneLineAndNoAppRuns) {
    ChildProcess child = failedSetUp.start();
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.waitForExit(60.0), 1);
    EXPECT_EQ(child.stdoutText(),
              "OF_FATAL_ERROR: ofSetupOpenGL could not open a window with an OpenGL context\n");
    // The app never started; whether the kit deletes it on the way out is its own affair.
    const std::string said = child.stderrText();
    EXPECT_TRUE(said == "size 0 x 0\n" || said == "size 0 x 0\ndestroyed\n") << said;
}

const ChildCase logIntoClosedPipe("kit-log-into-closed-pipe", [](const std::vector<std::string>&) {
    // As a desktop starts programs: SIGPIPE at its default, which ends the process.
    signal(SIGPIPE, SIG_DFL);
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        return 3;
    }
    close(ends[0]); // the reader has gone
    close(ends[1]);
    auto* window = new ofAppEglWindow; // stays open, as in a real frame loop
    ofSetupOpenGL(window, 16, 16, OF_WINDOW);
    ofLog(OF_LOG_ERROR, "nobody reads this");
    ofLog(OF_LOG_FATAL_ERROR, "nor this");
    std::fputs("lived on\n", stderr);
    return 0;
});

// Standard output may be a pipe whose reader has gone (a launcher's log, `| head`). What the
// kit logs there is lost, and the program goes on: no SIGPIPE ends it.
TEST(KitLog, LinesIntoAClosedPipeAreDroppedAndTheProgramLivesOn) {
    ChildProcess child = logIntoClosedPipe.start();
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.waitForExit(60.0), 0) << "-2: ended by a signal";
    EXPECT_EQ(child.stderrText(), "lived on\n");
}

// Lines of the log that a frame drawn and swapped leaves.
size_t framesIn(const Log& log) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), "swap"));
}

// Any client may make a window larger than the context can draw: such frames are neither
// drawn nor swapped, one error line says so, and frames come back as soon as it fits.
TEST(KitLoop, WindowLargerThanOpenGlCanDrawIsSkippedWithOneLinePerEpisode) {
    Log log;
    RecordingWindow window(log);
    ofSetupOpenGL(&window, 64, 48, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    ofRunApp(new RecordingApp(log));
    GLint most[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
    ASSERT_GT(most[0], 0);
    const std::string limit = std::to_string(most[0]) + " x " + std::to_string(most[1]);
    const std::string wide = std::to_string(most[0] + 1) + " x 48";
    const std::string tall = "64 x " + std::to_string(most[1] + 1);

    CapturedStdout out;
    // A turn that cannot show a frame runs no update either, but for the one that finds out.
    const struct {
        int w, h;
        size_t frames;
        long updates;
    } phases[] = {
        {most[0] + 1, 48, 0, 1}, {most[0] + 1, 48, 0, 0}, {64, 48, 3, 3},
        {64, most[1] + 1, 0, 1}, {64, 48, 3, 3},
    };
    for (const auto& phase : phases) {
        SCOPED_TRACE(std::to_string(phase.w) + " x " + std::to_string(phase.h));
        log.clear();
        // As the backend reports a resize it cannot make: the drawable stays 64 x 48.
        ofCore::windowResized(phase.w, phase.h);
        window.step(3);
        EXPECT_EQ(framesIn(log), phase.frames) << joined(log);
        EXPECT_EQ(std::count(log.begin(), log.end(), "update"), phase.updates);
    }
    EXPECT_EQ(out.finish(), "OF_ERROR: window of " + wide + " is larger than OpenGL can draw (" +
                                limit + "): not drawing until it is smaller\n" +
                                "OF_ERROR: window of " + tall +
                                " is larger than OpenGL can draw (" + limit +
                                "): not drawing until it is smaller\n");
}

// A size at which the driver once ran out of memory is not drawn while the window keeps it,
// and is tried again once a frame at another size has been drawn: memory may have been freed
// since, and the window would otherwise never draw at that size again.
TEST(KitLoop, ASizeThatRanOutOfMemoryIsTriedAgainAfterAnotherSizeWasDrawn) {
    Log log;
    RecordingWindow window(log);
    ofSetupOpenGL(&window, 64, 48, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    ofRunApp(new RecordingApp(log));
    CapturedStdout out;
    // As the kit records a clear that ran out of memory at this size.
    ofKit().failedWidth = 64;
    ofKit().failedHeight = 48;
    const struct {
        int w, h;
        size_t frames;
    } phases[] = {{64, 48, 0}, {80, 60, 2}, {64, 48, 2}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(std::to_string(phase.w) + " x " + std::to_string(phase.h));
        window.resize(phase.w, phase.h);
        log.clear();
        window.step(2);
        EXPECT_EQ(framesIn(log), phase.frames) << joined(log);
    }
    // The last frame is on the window: the kit's default background, cleared at that size.
    std::vector<unsigned char> rgba;
    window.readPixels(rgba);
    ASSERT_EQ(rgba.size(), 64u * 48u * 4u);
    EXPECT_EQ(std::vector<unsigned char>(rgba.end() - 4, rgba.end()),
              (std::vector<unsigned char>{200, 200, 200, 255}));
    EXPECT_EQ(out.finish(),
              "OF_ERROR: OpenGL ran out of memory for a window of 64 x 48: not drawing until its "
              "size changes\n");
}

// Where the window system reports no refresh rate (0), or one that is no rate, the kit's clock
// takes 60 Hz; a reported one is kept as it is.
TEST(KitClock, KeepsTheReportedRateOrTakesSixtyHertz) {
    const struct {
        double reported;
        double paced;
    } cases[] = {
        {144.0, 144.0}, {59.94, 59.94}, {1.0, 1.0},           {1000.0, 1000.0}, {0.0, 60.0},
        {-75.0, 60.0},  {1e6, 60.0},    {std::nan(""), 60.0}, {HUGE_VAL, 60.0},
    };
    for (const auto& c : cases) {
        ofFrameClock clock;
        clock.setReportedRate(30.0);
        clock.setReportedRate(c.reported);
        // The period is kept in whole nanoseconds.
        EXPECT_NEAR(clock.getRate(), c.paced, 1e-4) << c.reported;
    }
}

// An app on an offscreen window, for the input and texture tests.
class KitApp : public ::testing::Test {
  protected:
    void start(ofBaseApp* app, int w = 64, int h = 48) {
        ofSetupOpenGL(&window, w, h, OF_WINDOW);
        ASSERT_TRUE(window.isReady());
        ofRunApp(app);
    }
    Log log; // outlives the window, which deletes the app
    ofAppEglWindow window;
};

TEST_F(KitApp, DropsMouseEventsUntilTheFirstFrameIsShownThenDeliversThem) {
    start(new RecordingApp(log));
    const auto everyMouseEvent = [&] {
        window.moveMouse(1, 2);
        window.pressMouse(3, 4, 2);
        window.dragMouse(5, 6);
        window.dragMouse(-7, 900);
        window.releaseMouse(8, 9, 2);
        window.dragMouse(10, 11);
        window.pressMouse(12, 13, 1);
        window.dragMouse(14, 15);
    };
    everyMouseEvent();
    window.pressKey('a');
    window.releaseKey('a');
    log.push_back("-- first frame");
    window.step();
    everyMouseEvent();
    const std::string all = joined(log);
    const std::string firstFrame =
        "-- first frame\nupdate\ndraw viewport 64x48 clear 200,200,200 screen 1\n";
    ASSERT_NE(all.find(firstFrame), std::string::npos) << all;
    const std::string afterFirstFrame = all.substr(all.find(firstFrame) + firstFrame.size());
    EXPECT_EQ(afterFirstFrame, "moved 1 2\n"
                               "pressed 3 4 2\n"
                               "dragged 5 6 2\n"
                               "dragged -7 900 2\n"
                               "released 8 9 2\n"
                               "released()\n"
                               "dragged 10 11 2\n"
                               "pressed 12 13 1\n"
                               "dragged 14 15 1\n");
    const std::string beforeFirstFrame = all.substr(0, all.find(firstFrame));
    EXPECT_EQ(beforeFirstFrame, "setup\nupdate\nkeyPressed 97\nkeyReleased 97\n");
}

// A press made before the first frame is dropped; its button may still be held when frames
// come, but a drag that continues it must not reach the app (the sketch would draw it from
// a point the user never pressed at) until a press does. A scroll is no such press.
TEST_F(KitApp, DragWhosePressWasDroppedWaitsForADeliveredPress) {
    start(new RecordingApp(log));
    window.pressMouse(3, 4, 2); // dropped, and the button is held from now on
    window.step();
    log.push_back("-- first frame");
    window.dragMouse(5, 6);
    window.pressMouse(6, 6, 4);
    window.releaseMouse(6, 6, 4);
    window.dragMouse(7, 8);
    window.pressMouse(9, 10, 0);
    window.dragMouse(11, 12);
    const std::string all = joined(log);
    EXPECT_EQ(all.substr(all.find("-- first frame")), "-- first frame\n"
                                                      "pressed 9 10 0\n"
                                                      "dragged 11 12 0\n");
}

// GLUT numbers the wheel and the horizontal scrolls as buttons 3 to 6: those are never
// presses or releases, on any backend. 0 to 2 and 7 (back) are real buttons. A drag after a
// scroll carries the last real button.
TEST_F(KitApp, ScrollButtonsReachNoHandlerAndRealButtonsDo) {
    start(new RecordingApp(log));
    window.step();
    const struct {
        int button;
        bool delivered;
    } cases[] = {{0, true},  {1, true},  {2, true},  {3, false},
                 {4, false}, {5, false}, {6, false}, {7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        window.pressMouse(1, 2, 1);
        log.clear();
        window.pressMouse(10, 20, c.button);
        window.dragMouse(11, 21);
        window.releaseMouse(12, 22, c.button);
        const int held = c.delivered ? c.button : 1;
        const std::string b = std::to_string(c.button);
        const std::string expected =
            (c.delivered ? "pressed 10 20 " + b + "\n" : std::string()) + "dragged 11 21 " +
            std::to_string(held) + "\n" +
            (c.delivered ? "released 12 22 " + b + "\nreleased()\n" : std::string());
        EXPECT_EQ(joined(log), expected);
    }
}

TEST_F(KitApp, ResizeIsRecordedReportedAndFollowedByViewportAndScreen) {
    start(new RecordingApp(log));
    window.step();
    window.resize(40, 30);
    EXPECT_EQ(ofGetWidth(), 40);
    EXPECT_EQ(ofGetHeight(), 30);
    EXPECT_EQ(log.back(), "resized 40 30");
    window.step();
    EXPECT_EQ(log.back(), "draw viewport 40x30 clear 200,200,200 screen 1");
}

// Draws a texture at the top-left with blending off and opaque white, as the sketch does.
class TextureApp : public ofBaseApp {
  public:
    TextureApp(int w, int h) : w(w), h(h) {}
    void setup() override {
        ofBackground(7, 8, 9);
        image.resize(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<unsigned char>(i * 7 + i / 251); // every value, every channel
        }
        texture.allocate(w, h, GL_RGBA);
        texture.loadData(image.data(), w, h, GL_RGBA);
    }
    void draw() override {
        ofDisableAlphaBlending();
        ofSetColor(255, 255, 255, 255);
        texture.draw(0.0f, 0.0f);
    }
    int w;
    int h;
    std::vector<unsigned char> image;
    ofTexture texture;
};

struct TextureCase {
    bool rectangle;
    int w;
    int h;
};

// The case's name, as in the test's name: "Rectangle37x23", "PowerOfTwo80x60".
std::string nameOf(const TextureCase& c) {
    return std::string(c.rectangle ? "Rectangle" : "PowerOfTwo") + std::to_string(c.w) + "x" +
           std::to_string(c.h);
}

// GoogleTest prints a parameter it cannot print as its bytes, padding included.
void PrintTo(const TextureCase& c, std::ostream* os) {
    *os << nameOf(c);
}

class KitTexture : public ::testing::TestWithParam<TextureCase> {
  protected:
    void SetUp() override {
        if (!GetParam().rectangle) {
            ofDisableArbTex();
        }
    }
    void TearDown() override { ofEnableArbTex(); }
};

TEST_P(KitTexture, DrawShowsTheUploadedBytesOneToOneAtTheTopLeft) {
    const TextureCase c = GetParam();
    constexpr int windowW = 80;
    constexpr int windowH = 60;
    ofAppEglWindow window;
    ofSetupOpenGL(&window, windowW, windowH, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    auto* app = new TextureApp(c.w, c.h);
    ofRunApp(app);
    EXPECT_EQ(app->texture.usesRectangle(), c.rectangle);
    EXPECT_GE(app->texture.getAllocatedWidth(), c.w);
    EXPECT_GE(app->texture.getAllocatedHeight(), c.h);
    window.step();
    std::vector<unsigned char> shown;
    window.readPixels(shown);
    size_t wrong = 0;
    for (int y = 0; y < windowH; ++y) {
        for (int x = 0; x < windowW; ++x) {
            const unsigned char* got = &shown[(static_cast<size_t>(y) * windowW + x) * 4];
            const bool inside = x < c.w && y < c.h;
            const unsigned char background[4] = {7, 8, 9, 255};
            const unsigned char* want =
                inside ? &app->image[(static_cast<size_t>(y) * c.w + x) * 4] : background;
            wrong += std::memcmp(got, want, 4) != 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_P(KitTexture, TooBigUploadPrintsTheErrorAndKeepsThePicture) {
    const TextureCase c = GetParam();
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 80, 60, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    auto* app = new TextureApp(c.w, c.h);
    ofRunApp(app);
    window.step();
    std::vector<unsigned char> before;
    window.readPixels(before);

    std::vector<unsigned char> big(static_cast<size_t>(128) * 128 * 4, 0);
    const int tooWide = app->texture.getAllocatedWidth() + 1;
    const int tooHigh = app->texture.getAllocatedHeight() + 1;
    CapturedStdout out;
    app->texture.loadData(big.data(), tooWide, c.h, GL_RGBA);
    app->texture.loadData(big.data(), c.w, tooHigh, GL_RGBA);
    const std::string printed = out.finish();
    const std::string line =
        "OF_ERROR: image data too big for allocated texture. not uploading...\n";
    EXPECT_EQ(printed, line + line);
    EXPECT_EQ(app->texture.getWidth(), c.w);
    EXPECT_EQ(app->texture.getHeight(), c.h);

    window.step();
    std::vector<unsigned char> after;
    window.readPixels(after);
    EXPECT_TRUE(before == after);
}

INSTANTIATE_TEST_SUITE_P(RectangleAndPowerOfTwo, KitTexture,
                         ::testing::Values(TextureCase{true, 37, 23}, TextureCase{false, 37, 23},
                                           TextureCase{true, 64, 32}, TextureCase{false, 64, 32},
                                           TextureCase{false, 80, 60}),
                         [](const auto& info) { return nameOf(info.param); });

TEST(KitColour, SetColorScalesAndClampsIntoTheHostAndGlColour) {
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 8, 8, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    ofSetColor(-5, 300, 51, 255);
    const float* kit = ofGetColorPtr();
    GLfloat gl[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, gl);
    const float expected[4] = {0.0f, 1.0f, 0.2f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(kit[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(gl[i], expected[i]) << i;
    }
    ofSetColor(255, 255, 255, 100);
    glGetFloatv(GL_CURRENT_COLOR, gl);
    EXPECT_FLOAT_EQ(gl[3], 100.0f / 255.0f);
}

TEST(KitColour, BackgroundIsHeldAsUnitFloatsWithOpaqueAlpha) {
    ofBackground(90, 0, 255);
    const float* bg = ofBgColorPtr();
    EXPECT_FLOAT_EQ(bg[0], 90.0f / 255.0f);
    EXPECT_FLOAT_EQ(bg[1], 0.0f);
    EXPECT_FLOAT_EQ(bg[2], 1.0f);
    EXPECT_FLOAT_EQ(bg[3], 1.0f);
}

TEST(KitColour, AlphaBlendingSwitchesGlBlendingWithSourceAlphaFactors) {
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 8, 8, OF_WINDOW);
    ASSERT_TRUE(window.isReady());
    ofEnableAlphaBlending();
    EXPECT_TRUE(sourceAlphaBlendingIsOn());
    ofDisableAlphaBlending();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST(KitLog, DefaultLevelShowsWarningsAndAboveWithTheirPrefixes) {
    ASSERT_EQ(ofGetLogLevel(), OF_LOG_WARNING);
    CapturedStdout atDefault;
    ofLog(OF_LOG_VERBOSE, "v");
    ofLog(OF_LOG_NOTICE, "n");
    ofLog(OF_LOG_WARNING, "w");
    ofLog(OF_LOG_ERROR, std::string("e"));
    ofLog(OF_LOG_FATAL_ERROR, "f");
    ofLog(OF_LOG_SILENT, "s");
    EXPECT_EQ(atDefault.finish(), "OF_WARNING: w\nOF_ERROR: e\nOF_FATAL_ERROR: f\n");

    ofSetLogLevel(OF_LOG_VERBOSE);
    CapturedStdout atVerbose;
    ofLog(OF_LOG_VERBOSE, "v");
    ofLog(OF_LOG_NOTICE, "n");
    const std::string all = atVerbose.finish();
    ofSetLogLevel(OF_LOG_WARNING);
    EXPECT_EQ(all, "OF_VERBOSE: v\nOF_NOTICE: n\n");
}

TEST(KitUtils, ToStringIsPlainDecimal) {
    const std::pair<int, const char*> cases[] = {{0, "0"},
                                                 {7, "7"},
                                                 {-12, "-12"},
                                                 {1000, "1000"},
                                                 {INT_MAX, "2147483647"},
                                                 {INT_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ofToString(value), text);
    }
}

const ChildCase escEndsTheKit("kit-esc", [](const std::vector<std::string>&) {
    auto* window = new ofAppEglWindow; // stays open, as in a real frame loop
    ofSetupOpenGL(window, 16, 16, OF_WINDOW);
    ofRunApp(new StderrApp);
    window->step();
    window->pressKey('q');
    window->pressKey(OF_KEY_ESC);
    window->pressKey(OF_KEY_ESC); // key repeat: never reached
    return 4;
});

// Esc ends the process with status 0 and prints nothing, after delivering the key and
// running the app's exit() and destructor once. In a child case: it ends the process.
TEST(KitExit, EscDeliversTheKeyThenEndsWithStatusZeroAndSilence) {
    ChildProcess child = escEndsTheKit.start();
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.waitForExit(60.0), 0) << child.describeExit() << "\n" << child.stderrText();
    EXPECT_EQ(child.stderrText(),
              "keyPressed 113\nkeyPressed " + std::to_string(OF_KEY_ESC) + "\nexit\ndestroyed\n");
    EXPECT_EQ(child.stdoutText(), "");
}

} // namespace
