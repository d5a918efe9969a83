// How the real programs start and end on X servers of the tests' own: a fresh server with
// its default reset, a server or a connection that goes away, a window destroyed by another
// client, a refused connection, a server without GLX, a window larger than OpenGL can draw.
#include "ofConstants.h"
#include "sketch_reference.h"
#include "x11_harness.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int width = 1024;
constexpr int height = 768;

const std::string probeLife = "setup\ndrawn\nkey " + std::to_string(OF_KEY_ESC) +
                              "\nexit with context\ndestroyed with context\n";

std::string on(const std::string& display) {
    return "DISPLAY=" + display;
}

std::string xdotool(const std::string& display, const std::string& arguments) {
    return on(display) + " xdotool " + arguments;
}

std::string lostLine(const std::string& display) {
    return "lost the connection to the X display \"" + display + "\"\n";
}

// xvfb-run starts its server without -noreset, so the server restarts whenever its last
// client leaves, and drops a connection that arrives meanwhile. A program that connected,
// left and connected again while starting would fail on such a server now and then.
TEST(FreshServer, EveryStartReachesItsFirstFrameAndEndsOnEsc) {
    constexpr int starts = 30;
    int good = 0;
    for (int i = 0; i < starts; ++i) {
        XvfbServer server;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        // Nothing else is connected until the program has shown its first frame.
        ChildProcess probe(GLUT_PROBE_PATH, {on(server.display())});
        const bool drawn = probe.waitForStderrLine("drawn", 20.0);
        if (drawn) {
            runTool(xdotool(server.display(), "mousemove 300 200 key Escape"));
        }
        const int status = probe.waitForExit(10.0);
        const bool ok =
            drawn && status == 0 && probe.stderrText() == probeLife && probe.stdoutText().empty();
        EXPECT_TRUE(ok) << "start " << i << ": status " << status << ", stderr:\n"
                        << probe.stderrText();
        good += ok;
    }
    EXPECT_EQ(good, starts);
}

// The sketch on a server of its own, with its first frames on screen.
class SketchOnOwnServer {
  public:
    explicit SketchOnOwnServer(const std::vector<std::string>& serverOptions = {})
        : server(serverOptions) {
        if (server.display().empty()) {
            return;
        }
        x = std::make_unique<XConnection>(server.display());
        sketch = std::make_unique<ChildProcess>(
            SKETCH_PATH, std::vector<std::string>{on(server.display()), "MESA_DEBUG=1"});
        window = x->waitForNewWindow(20.0);
    }

    // Brings the window on screen and waits until it shows the start picture.
    bool showsStart() {
        if (window == 0 ||
            !runTool(xdotool(server.display(),
                             "windowmove --sync " + std::to_string(window) + " 0 0"))) {
            return false;
        }
        SketchReference start(width, height);
        std::vector<unsigned char> shot;
        return x->waitForPicture(width, height, start.windowPixels(), 20.0, shot);
    }

    XvfbServer server;
    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> sketch;
    XWindow window = 0;
};

// Each way the window can go from under the program: it ends within 3 s, with a status and
// output that say what happened. A destroyed window is a close; a lost connection a failure.
TEST(WindowGone, EndsWithinThreeSecondsSayingWhatHappened) {
    enum class Loss { serverKilled, clientKilled, windowDestroyed };
    const struct {
        const char* name;
        Loss loss;
        int status;
        bool saysLost;
    } cases[] = {
        {"the server is killed", Loss::serverKilled, 1, true},
        {"another client kills the program's connection", Loss::clientKilled, 1, true},
        {"another client destroys the window", Loss::windowDestroyed, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SketchOnOwnServer run;
        ASSERT_NE(run.window, 0u) << run.sketch->stderrText();
        ASSERT_TRUE(run.showsStart()) << run.sketch->stderrText();
        const std::string display = run.server.display();
        switch (c.loss) {
        case Loss::serverKilled:
            // Our own connection must not be there when the server goes.
            run.x.reset();
            run.server.kill();
            break;
        case Loss::clientKilled:
            run.x->killClientOf(run.window);
            break;
        case Loss::windowDestroyed:
            run.x->destroyWindow(run.window);
            break;
        }
        EXPECT_EQ(run.sketch->waitForExit(3.0), c.status);
        EXPECT_EQ(run.sketch->stdoutText(), "");
        EXPECT_EQ(run.sketch->stderrText(), c.saysLost ? lostLine(display) : "");
    }
}

// An authority file of the server's own, with a cookie no client is given.
std::string writeServerAuthority() {
    const std::string path = "xauthority-" + std::to_string(getpid());
    runTool("xauth -q -f " + path + " add :0 . 0123456789abcdef0123456789abcdef");
    return path;
}

// Where the program cannot start, it says why in one line on standard error, and fails.
TEST(CannotStart, SaysWhyInOneLineAndFails) {
    const std::string authority = writeServerAuthority();
    const struct {
        const char* name;
        std::vector<std::string> serverOptions; // none: no server of the test's own
        std::vector<std::string> environment;   // ":S" stands for the server's display
        std::string lineStart;
        std::string lineEnd;
    } cases[] = {
        {"DISPLAY not set",
         {},
         {"DISPLAY="},
         "cannot open the X display (DISPLAY is not set): run this on a desktop, or under "
         "xvfb-run",
         ""},
        {"no server there",
         {},
         {"DISPLAY=:9876"},
         "cannot open the X display \":9876\": run this on a desktop, or under xvfb-run",
         ""},
        {"the server refuses the client",
         {"-auth", authority},
         {"DISPLAY=:S", "XAUTHORITY=" + authority + "-none"},
         "the X display \":S\" refused the connection (",
         "): check XAUTHORITY, or run this as the desktop's user"},
        {"the server has no GLX",
         {"-extension", "GLX"},
         {"DISPLAY=:S"},
         "the X display \":S\" has no OpenGL support (its server lacks the GLX extension)",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XvfbServer> server;
        std::string display = ":S";
        if (!c.serverOptions.empty()) {
            server = std::make_unique<XvfbServer>(c.serverOptions);
            ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
            display = server->display();
        }
        const auto withDisplay = [&](std::string text) {
            const size_t at = text.find(":S");
            return at == std::string::npos ? text : text.replace(at, 2, display);
        };
        std::vector<std::string> environment;
        for (const std::string& e : c.environment) {
            environment.push_back(withDisplay(e));
        }
        ChildProcess sketch(SKETCH_PATH, environment);
        EXPECT_EQ(sketch.waitForExit(10.0), 1);
        EXPECT_EQ(sketch.stdoutText(), "");
        const std::string said = sketch.stderrText();
        const std::string start = withDisplay(c.lineStart);
        const std::string end = c.lineEnd + "\n";
        EXPECT_EQ(said.compare(0, start.size(), start), 0) << said;
        EXPECT_TRUE(said.size() >= end.size() &&
                    said.compare(said.size() - end.size(), end.size(), end) == 0)
            << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
    std::remove(authority.c_str());
}

// Any client may make the window as large as X allows. The kit then stops drawing, says so
// once, and draws again when the window fits; the driver is never asked for such buffers.
TEST(OversizeWindow, IsNotDrawnSaysSoOnceAndDrawsAgainWhenItFits) {
    SketchOnOwnServer run;
    ASSERT_NE(run.window, 0u) << run.sketch->stderrText();
    ASSERT_TRUE(run.showsStart()) << run.sketch->stderrText();
    const std::string display = run.server.display();
    const std::string id = std::to_string(run.window);
    ASSERT_TRUE(runTool(xdotool(display, "windowsize --sync " + id +
                                             " 32767 32767 sleep 0.5 "
                                             "windowsize --sync " +
                                             id +
                                             " 32000 20000 sleep 0.5 "
                                             "windowsize --sync " +
                                             id + " 1024 768")));

    ASSERT_TRUE(runTool(xdotool(display, "mousemove 300 300 click 1")));
    SketchReference reference(width, height);
    reference.press(300, 300);
    std::vector<unsigned char> shot;
    run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, width, height, "oversize-then-press");

    ASSERT_TRUE(runTool(xdotool(display, "key Escape")));
    EXPECT_EQ(run.sketch->waitForExit(10.0), 0);
    const std::string printed = run.sketch->stdoutText();
    const std::string start = "OF_ERROR: window of 32767 x 32767 is larger than OpenGL can draw (";
    EXPECT_EQ(printed.compare(0, start.size(), start), 0) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    // Mesa reports every GL error here: there must be none.
    EXPECT_EQ(run.sketch->stderrText(), "");
}

} // namespace
