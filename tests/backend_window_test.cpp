// The GLUT backend's window as the app and the desktop meet it, each run on an X server of
// the test's own: the GL drawable every app call runs in, on every way the run ends; the
// drawing area resized by another client; where the window lands without a window manager;
// the process id the desktop reads off the window.
#include "ofConstants.h"
#include "sketch_reference.h"
#include "x11_harness.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace {

constexpr int width = 1024;
constexpr int height = 768;

using Clock = std::chrono::steady_clock;

std::string on(const std::string& display) {
    return "DISPLAY=" + display;
}

std::string xdotool(const std::string& display, const std::string& arguments) {
    return on(display) + " xdotool " + arguments;
}

// Waits until the text holds the piece; only a hang reaches the deadline.
template <typename Text> bool waitFor(Text text, const std::string& piece, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (text().find(piece) == std::string::npos) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The window's children, as the server has them.
std::vector<XWindow> childrenOf(const std::string& display, XWindow window) {
    std::vector<XWindow> found;
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) {
        return found;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, window, &root, &parent, &children, &count) != 0) {
        found.assign(children, children + count);
        XFree(children);
    }
    XCloseDisplay(dpy);
    return found;
}

// The probe, run with --say-drawable on a server of its own, once it has drawn.
struct ProbeOnOwnServer {
    ProbeOnOwnServer() {
        if (server.display().empty()) {
            return;
        }
        x = std::make_unique<XConnection>(server.display());
        probe = std::make_unique<ChildProcess>(GLUT_PROBE_PATH,
                                               std::vector<std::string>{"--say-drawable"},
                                               std::vector<std::string>{on(server.display())});
        window = x->waitForNewWindow(20.0);
        if (window != 0 && probe->waitForStderrLine("drawn", 20.0)) {
            const std::vector<XWindow> children = childrenOf(server.display(), window);
            area = children.size() == 1 ? children[0] : 0;
        }
    }

    XvfbServer server;
    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> probe;
    XWindow window = 0;
    XWindow area = 0;
};

// The drawable each app call ran in, by call, as the probe said them.
std::map<std::string, std::set<unsigned long>> drawablesByCall(const std::string& said) {
    std::map<std::string, std::set<unsigned long>> calls;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        std::string call;
        unsigned long drawable = 0;
        if (words >> word >> call >> drawable && word == "drawable") {
            calls[call].insert(drawable);
        }
    }
    return calls;
}

// freeglut makes a window's context current before it calls that window's callbacks; the
// window's resizes and close come to the top-level window, input to the drawing area. Every
// call of the app must still run in the drawing area's context, which holds its textures,
// on every way the run ends: Esc, the window manager's close, the window destroyed by
// another client, the connection killed by another client or lost with its server.
TEST(AppCalls, RunInTheDrawingAreasDrawableOnEveryWayOut) {
    enum class End { esc, close, destroyed, clientKilled, serverKilled };
    const struct {
        const char* name;
        End end;
        int status;
    } cases[] = {
        {"Esc", End::esc, 0},
        {"the window manager's close", End::close, 0},
        {"the window destroyed by another client", End::destroyed, 0},
        {"the connection killed by another client", End::clientKilled, 1},
        {"the server killed", End::serverKilled, 1},
    };
    const std::vector<std::string> everyCall = {"setup",         "update",        "draw",
                                                "windowResized", "mouseMoved",    "mousePressed",
                                                "mouseDragged",  "mouseReleased", "keyPressed",
                                                "keyReleased",   "exit"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeOnOwnServer run;
        ASSERT_NE(run.window, 0u) << "no window; stderr: " << run.probe->stderrText();
        ASSERT_NE(run.area, 0u) << "no drawing area; stderr: " << run.probe->stderrText();
        const std::string display = run.server.display();
        const std::string id = std::to_string(run.window);
        // A resize comes to the top-level window; the rest is input to the drawing area.
        ASSERT_TRUE(runTool(xdotool(display, "windowsize --sync " + id + " 900 700")));
        ASSERT_TRUE(runTool(xdotool(display, "mousemove --sync 100 100 mousedown 1 "
                                             "mousemove --sync 200 150 mouseup 1 key a")));
        const auto said = [&] { return run.probe->stderrText(); };
        ASSERT_TRUE(waitFor(said, "drawable keyReleased", 20.0)) << said();
        ASSERT_TRUE(waitFor(said, "drawable mouseReleased", 20.0)) << said();
        switch (c.end) {
        case End::esc:
            ASSERT_TRUE(runTool(xdotool(display, "key Escape")));
            break;
        case End::close:
            run.x->sendDeleteWindow(run.window);
            break;
        case End::destroyed:
            run.x->destroyWindow(run.window);
            break;
        case End::clientKilled:
            run.x->killClientOf(run.window);
            break;
        case End::serverKilled:
            run.x.reset();
            run.server.kill();
            break;
        }
        EXPECT_EQ(run.probe->waitForExit(60.0), c.status) << run.probe->describeExit();
        EXPECT_EQ(run.probe->stdoutText(), "");
        const auto calls = drawablesByCall(said());
        for (const std::string& call : everyCall) {
            EXPECT_EQ(calls.count(call), 1u) << call << " was not called; stderr:\n" << said();
        }
        for (const auto& [call, drawables] : calls) {
            EXPECT_EQ(drawables, std::set<unsigned long>{run.area})
                << call << " ran outside the drawing area " << run.area << " (the window is "
                << run.window << ")";
        }
        EXPECT_NE(said().find("exit with context\ndestroyed with context\n"), std::string::npos)
            << said();
    }
}

// The sketch on a server of its own, its window found.
struct SketchOnOwnServer {
    SketchOnOwnServer() {
        if (server.display().empty()) {
            return;
        }
        x = std::make_unique<XConnection>(server.display());
        sketch = std::make_unique<ChildProcess>(
            SKETCH_PATH, std::vector<std::string>{on(server.display()), "MESA_DEBUG=1"});
        window = x->waitForNewWindow(20.0);
    }

    XvfbServer server;
    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> sketch;
    XWindow window = 0;
};

// With no window manager to place it, the window lands at the screen's corner: the canvas's
// row 0 and column 0 are on screen, as every other pixel of its start picture.
TEST(Placement, WithoutAWindowManagerTheWholeCanvasIsOnScreenFromItsFirstFrame) {
    SketchOnOwnServer run;
    ASSERT_NE(run.window, 0u) << run.sketch->stderrText();
    SketchReference start(width, height);
    std::vector<unsigned char> shot;
    run.x->waitForPicture(width, height, start.windowPixels(), 20.0, shot);
    start.expectShown(shot, width, height, "placement-start");

    ASSERT_TRUE(runTool(xdotool(run.server.display(), "key Escape")));
    EXPECT_EQ(run.sketch->waitForExit(60.0), 0);
    EXPECT_EQ(run.sketch->stdoutText(), "");
    EXPECT_EQ(run.sketch->stderrText(), "");
}

// X lets any client configure any window, the drawing area too: another client resizes it
// to the largest size X allows. The kit holds a claim on the area's configuration, so the
// request is not carried out: the area keeps its size, and the program draws on without a
// word.
TEST(DrawingArea, ResizedTo32767By32767ByAnotherClientKeepsItsSizeAndDrawsOn) {
    SketchOnOwnServer run;
    ASSERT_NE(run.window, 0u) << run.sketch->stderrText();
    const std::string display = run.server.display();
    SketchReference reference(width, height);
    std::vector<unsigned char> shot;
    ASSERT_TRUE(run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot))
        << run.sketch->stderrText();
    const std::vector<XWindow> children = childrenOf(display, run.window);
    ASSERT_EQ(children.size(), 1u);
    const XWindow area = children[0];

    run.x->resizeWindow(area, 32767, 32767);
    // A round trip on the same connection: the server has dealt with the request.
    int w = 0;
    int h = 0;
    run.x->windowSize(area, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    ASSERT_TRUE(runTool(xdotool(display, "mousemove --sync 300 300 click 1")));
    reference.press(300, 300);
    run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, width, height, "area-resized-then-press");
    run.x->windowSize(area, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);

    ASSERT_TRUE(runTool(xdotool(display, "key Escape")));
    EXPECT_EQ(run.sketch->waitForExit(60.0), 0) << run.sketch->describeExit();
    EXPECT_EQ(run.sketch->stdoutText(), "");
    // Mesa reports every GL error here: there must be none, the driver never having met
    // the size.
    EXPECT_EQ(run.sketch->stderrText(), "");
}

// Task managers and `xdotool search --pid` tie a window to its process by _NET_WM_PID,
// which the window carries whether or not a window manager runs.
TEST(DesktopProperties, TheWindowCarriesItsProcessId) {
    ProbeOnOwnServer run;
    ASSERT_NE(run.window, 0u) << run.probe->stderrText();
    const std::vector<unsigned long> pid = run.x->cardinalProperty(run.window, "_NET_WM_PID");
    EXPECT_EQ(pid, std::vector<unsigned long>{static_cast<unsigned long>(run.probe->pid())});
    ASSERT_TRUE(runTool(xdotool(run.server.display(), "key Escape")));
    EXPECT_EQ(run.probe->waitForExit(60.0), 0);
}

} // namespace
