// The GLUT backend in a real X window: size, title, picture, real input and both exits.
#include "x11_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Mesa then prints every GL error on standard error, which the tests expect to be exact.
const std::vector<std::string> mesaReportsGlErrors = {"MESA_DEBUG=1"};

class GlutWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!haveDisplay(why)) {
            if (std::getenv("SKETCH_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
        }
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->connected());
        probe = std::make_unique<ChildProcess>(GLUT_PROBE_PATH, mesaReportsGlErrors);
        ASSERT_GT(probe->pid(), 0);
        window = x->waitForNewWindow(10.0);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << probe->stderrText();
        ASSERT_TRUE(probe->waitForStderrLine("drawn", 10.0)) << probe->stderrText();
        // Without a window manager the window sits at (-1, -1); bring all of it on screen.
        ASSERT_TRUE(runTool("xdotool windowmove --sync " + std::to_string(window) + " 0 0"));
    }

    // The app's life as it reported it on standard error, after the process ended.
    void expectCleanEnd(const std::string& expectedStderr) {
        EXPECT_EQ(probe->waitForExit(10.0), 0);
        EXPECT_EQ(probe->stdoutText(), "");
        EXPECT_EQ(probe->stderrText(), expectedStderr);
    }

    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> probe;
    XWindow window = 0;
};

TEST_F(GlutWindow, OpensPlain1024x768WindowWithEmptyTitleShowingTheFrame) {
    int width = 0;
    int height = 0;
    x->windowSize(window, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(x->windowName(window), "");

    // The probe's frames are the cleared background (10, 20, 30) and nothing else.
    std::vector<unsigned char> shot;
    ASSERT_TRUE(x->screenshot(0, 0, 1024, 768, shot));
    size_t wrong = 0;
    for (size_t i = 0; i < shot.size(); i += 4) {
        wrong += shot[i] != 10 || shot[i + 1] != 20 || shot[i + 2] != 30;
    }
    EXPECT_EQ(wrong, 0u);

    ASSERT_TRUE(runTool("xdotool mousemove 300 200 key Escape"));
    expectCleanEnd("setup\ndrawn\nkey 27\nexit with context\ndestroyed with context\n");
}

TEST_F(GlutWindow, DeliversRealClicksInWindowCoordinates) {
    ASSERT_TRUE(runTool("xdotool mousemove 123 45 click 1"));
    ASSERT_TRUE(probe->waitForStderrLine("press 123 45 0", 10.0)) << probe->stderrText();
    ASSERT_TRUE(runTool("xdotool mousemove 7 700 click 3"));
    ASSERT_TRUE(probe->waitForStderrLine("press 7 700 2", 10.0)) << probe->stderrText();
    ASSERT_TRUE(runTool("xdotool key Escape"));
    expectCleanEnd("setup\ndrawn\npress 123 45 0\npress 7 700 2\nkey 27\nexit with "
                   "context\ndestroyed with context\n");
}

TEST_F(GlutWindow, EscTwiceAsKeyRepeatSendsItEndsOnce) {
    ASSERT_TRUE(runTool("xdotool mousemove 300 200 key --delay 0 Escape Escape"));
    expectCleanEnd("setup\ndrawn\nkey 27\nexit with context\ndestroyed with context\n");
}

TEST_F(GlutWindow, WindowManagerCloseEndsLikeEsc) {
    x->sendDeleteWindow(window);
    expectCleanEnd("setup\ndrawn\nexit with context\ndestroyed with context\n");
}

} // namespace
