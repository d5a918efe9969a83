// The GLUT backend in a real X window: size, title, picture, real input and both exits.
#include "ofConstants.h"
#include "real_window_test.h"

namespace {

// What the probe says on standard error as it ends on Esc, after `before`.
std::string endsOnEsc(const std::string& before) {
    return "setup\ndrawn\n" + before + "key " + std::to_string(OF_KEY_ESC) +
           "\nexit with context\ndestroyed with context\n";
}

class GlutWindow : public RealWindowTest {
  protected:
    void SetUp() override {
        startProgram(GLUT_PROBE_PATH);
        if (program) {
            ASSERT_TRUE(program->waitForStderrLine("drawn", 10.0)) << program->stderrText();
        }
    }
};

TEST_F(GlutWindow, OpensPlain1024x768WindowWithEmptyTitleShowingTheFrame) {
    int width = 0;
    int height = 0;
    x->windowSize(window, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(x->windowName(window), "");
    // A taskbar names the window by its class: the program's name.
    EXPECT_EQ(x->windowClass(window), "glut_probe/glut_probe");

    // The probe's frames are the cleared background (10, 20, 30) and nothing else.
    // The move onto the screen exposes the window's first row and column: wait for the
    // frame that covers them.
    std::vector<unsigned char> background;
    for (int i = 0; i < 1024 * 768; ++i) {
        background.insert(background.end(), {10, 20, 30, 255});
    }
    std::vector<unsigned char> shot;
    x->waitForPicture(1024, 768, background, 10.0, shot);
    ASSERT_EQ(shot.size(), background.size());
    size_t wrong = 0;
    for (size_t i = 0; i < shot.size(); i += 4) {
        wrong += shot[i] != 10 || shot[i + 1] != 20 || shot[i + 2] != 30;
    }
    EXPECT_EQ(wrong, 0u);

    ASSERT_TRUE(runTool("xdotool mousemove 300 200 key Escape"));
    expectCleanExit(endsOnEsc(""));
}

// X buttons 4 to 7 are the wheel and horizontal scrolling: no presses. Button 8 (back) is a
// real one, and reaches the app as GLUT numbers it.
TEST_F(GlutWindow, DeliversRealClicksInWindowCoordinatesAndNoScrolls) {
    ASSERT_TRUE(runTool("xdotool mousemove 123 45 click 1"));
    ASSERT_TRUE(program->waitForStderrLine("press 123 45 0", 10.0)) << program->stderrText();
    ASSERT_TRUE(runTool("xdotool mousemove 300 200 click 4 click 5 click 6 click 7"));
    ASSERT_TRUE(runTool("xdotool mousemove 7 700 click 3"));
    ASSERT_TRUE(program->waitForStderrLine("press 7 700 2", 10.0)) << program->stderrText();
    ASSERT_TRUE(runTool("xdotool mousemove 8 8 click 8"));
    ASSERT_TRUE(program->waitForStderrLine("press 8 8 7", 10.0)) << program->stderrText();
    ASSERT_TRUE(runTool("xdotool key Escape"));
    expectCleanExit(endsOnEsc("press 123 45 0\npress 7 700 2\npress 8 8 7\n"));
}

TEST_F(GlutWindow, EscTwiceAsKeyRepeatSendsItEndsOnce) {
    ASSERT_TRUE(runTool("xdotool mousemove 300 200 key --delay 0 Escape Escape"));
    expectCleanExit(endsOnEsc(""));
}

TEST_F(GlutWindow, WindowManagerCloseEndsLikeEsc) {
    x->sendDeleteWindow(window);
    expectCleanExit("setup\ndrawn\nexit with context\ndestroyed with context\n");
}

} // namespace
