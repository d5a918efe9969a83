#pragma once

#include "display_or_skip.h"
#include "x11_harness.h"

#include <gtest/gtest.h>
#include <memory>

// A fixture that runs one program in a real X window, with its window on screen.
class RealWindowTest : public ::testing::Test {
  protected:
    // Starts the program with Mesa reporting every GL error on standard error, which the
    // tests expect to be exact, and waits for its window. Skips without a display, or fails
    // when the test command asked for one with SKETCH_REQUIRE_DISPLAY.
    void startProgram(const std::string& path) {
        if (!displayOrSkip()) {
            return;
        }
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->connected());
        program = std::make_unique<ChildProcess>(path, std::vector<std::string>{"MESA_DEBUG=1"});
        ASSERT_GT(program->pid(), 0);
        window = x->waitForNewWindow(10.0);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << program->stderrText();
        // Without a window manager the kit puts the window at (0, 0); make sure it is there.
        ASSERT_TRUE(runTool("xdotool windowmove --sync " + std::to_string(window) + " 0 0"));
    }

    // The program ended with status 0, printed nothing, and said this on standard error.
    void expectCleanExit(const std::string& expectedStderr) {
        EXPECT_EQ(program->waitForExit(10.0), 0) << program->describeExit() << "\n"
                                                 << program->stderrText();
        EXPECT_EQ(program->stdoutText(), "");
        EXPECT_EQ(program->stderrText(), expectedStderr);
    }

    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> program;
    XWindow window = 0;
};
