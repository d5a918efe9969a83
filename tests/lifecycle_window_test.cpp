// How the real programs start and end on X servers of the tests' own: a fresh server with
// its default reset, a server or a connection that goes away (also while the program is
// stopped), a window destroyed by another client, a refused connection, a server without
// GLX, an X error the program cannot go on from, a window larger than OpenGL can draw or
// resized to and fro by another client, Ctrl chords that type the Esc character under
// keyboard layouts of their own, and a screen that changes size.
#include "nap.h"
#include "ofConstants.h"
#include "resizable_screen.h"
#include "sketch_reference.h"
#include "x11_harness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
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

using Clock = std::chrono::steady_clock;

// Waits until the program's standard output holds the text; only a hang reaches the deadline.
bool waitForStdout(const ChildProcess& program, const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (program.stdoutText().find(text) == std::string::npos) {
        if (Clock::now() >= end) {
            return false;
        }
        nap();
    }
    return true;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// xvfb-run starts its server without -noreset, so the server restarts whenever its last
// client leaves, and drops a connection that arrives meanwhile. A program that connected,
// left and connected again while starting would fail on such a server now and then.
TEST(FreshServer, EveryStartReachesItsFirstFrameAndEndsOnEsc) {
    constexpr int starts = 30;
    int good = 0;
    for (int i = 0; i < starts; ++i) {
        XvfbServer server({"-reset"});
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

// The sketch on a server of its own, with its first frames on screen; with a keyboard layout,
// the server has it before the sketch starts.
class SketchOnOwnServer {
  public:
    explicit SketchOnOwnServer(const std::vector<std::string>& serverOptions = {},
                               const std::string& keyboardLayout = "")
        : server(serverOptions) {
        if (server.display().empty()) {
            return;
        }
        if (!keyboardLayout.empty() &&
            !runTool(on(server.display()) + " setxkbmap " + keyboardLayout)) {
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

// Each way the window can go from under the program: it ends, with a status and output that
// say what happened. A destroyed window is a close; a lost connection a failure. The
// deadline is one only a hang reaches: the sanitizer build's leak check runs on the way out.
// How long each took is reported, not asserted.
TEST(WindowGone, EndsSayingWhatHappened) {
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
        const auto start = Clock::now();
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
        EXPECT_EQ(run.sketch->waitForExit(60.0), c.status);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%s: ended %.0f ms after\n", c.name, took * 1000.0);
        EXPECT_EQ(run.sketch->stdoutText(), "");
        EXPECT_EQ(run.sketch->stderrText(), c.saysLost ? lostLine(display) : "");
    }
}

// Whether the process is stopped (by SIGSTOP), as /proc tells.
bool isStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t afterName = text.rfind(')');
    return afterName != std::string::npos && afterName + 2 < text.size() &&
           text[afterName + 2] == 'T';
}

// How one round of a server dying under a stopped program ended.
struct StoppedRound {
    std::string failure; // what went wrong before the server was killed
    std::string display;
    int status = -1;
    std::string out;
    std::string err;
};

// The sketch, once it draws, is stopped; its server is killed; then it goes on. Its next
// write to the dead connection's socket must not kill it by SIGPIPE: it must find the
// connection lost and say so.
StoppedRound serverDiesWhileStopped(const std::vector<std::string>& serverOptions) {
    StoppedRound round;
    XvfbServer server(serverOptions);
    round.display = server.display();
    if (round.display.empty()) {
        round.failure = "Xvfb did not start";
        return round;
    }
    auto x = std::make_unique<XConnection>(round.display);
    ChildProcess sketch(SKETCH_PATH, {on(round.display), "MESA_DEBUG=1"});
    if (x->waitForNewWindow(60.0) == 0) {
        round.failure = "no window; stderr: " + sketch.stderrText();
        return round;
    }
    if (!x->waitForFirstFrame(60.0)) {
        round.failure = "no frame shown; stderr: " + sketch.stderrText();
        return round;
    }
    kill(sketch.pid(), SIGSTOP);
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!isStopped(sketch.pid()) && Clock::now() < end) {
        nap();
    }
    x.reset();
    server.kill();
    kill(sketch.pid(), SIGCONT);
    round.status = sketch.waitForExit(60.0);
    round.out = sketch.stdoutText();
    round.err = sketch.stderrText();
    return round;
}

// Runs the rounds on a few threads, each round on a server of its own.
std::vector<StoppedRound> runRounds(const std::vector<std::vector<std::string>>& serverOptions) {
    std::vector<StoppedRound> rounds(serverOptions.size());
    std::atomic<size_t> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            for (size_t r = next++; r < rounds.size(); r = next++) {
                rounds[r] = serverDiesWhileStopped(serverOptions[r]);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    return rounds;
}

// With MIT-SHM, Mesa's software driver puts each frame through shared memory; without it,
// through the socket. Each way, every round must end on the lost-connection path, with
// status 1, never by a signal (ChildProcess reports that as -2).
TEST(ServerGoneWhileStopped, EveryRoundSaysTheConnectionIsLostAndEndsWithStatusOne) {
    constexpr int roundsEach = 100;
    const std::vector<std::string> withShm = {};
    const std::vector<std::string> withoutShm = {"-extension", "MIT-SHM"};
    std::vector<std::vector<std::string>> options;
    for (int i = 0; i < roundsEach; ++i) {
        options.push_back(withShm);
        options.push_back(withoutShm);
    }
    const std::vector<StoppedRound> rounds = runRounds(options);
    int good[2] = {0, 0};
    int bySignal[2] = {0, 0};
    for (size_t r = 0; r < rounds.size(); ++r) {
        const StoppedRound& round = rounds[r];
        const int kind = static_cast<int>(r % 2);
        SCOPED_TRACE(std::string(kind == 0 ? "with" : "without") + " MIT-SHM, round " +
                     std::to_string(r / 2));
        ASSERT_EQ(round.failure, "");
        const bool ok =
            round.status == 1 && round.err == lostLine(round.display) && round.out.empty();
        EXPECT_TRUE(ok) << "status " << round.status << " (-2: a signal), stdout:\n"
                        << round.out << "stderr:\n"
                        << round.err;
        good[kind] += ok;
        bySignal[kind] += round.status == -2;
    }
    std::printf("with MIT-SHM: %d of %d right, %d killed by a signal; without: %d of %d, %d\n",
                good[0], roundsEach, bySignal[0], good[1], roundsEach, bySignal[1]);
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

// GL_MAX_VIEWPORT_DIMS of a GLX context on a server of its own, as the probe reads it; 0 x 0
// when it cannot say. (Read in a process that ends through the kit: a driver loaded into the
// test itself would leave allocations the leak check cannot attribute.)
void glMaxViewport(int& w, int& h) {
    w = h = 0;
    XvfbServer server;
    ChildProcess probe(GLUT_PROBE_PATH, {"--say-max-viewport"}, {on(server.display())});
    if (!probe.waitForStderrLine("drawn", 60.0)) {
        return;
    }
    runTool(xdotool(server.display(), "mousemove 300 200 key Escape"));
    probe.waitForExit(60.0);
    for (const std::string& l : linesOf(probe.stderrText())) {
        std::sscanf(l.c_str(), "max viewport %d x %d", &w, &h);
    }
}

// The line the kit prints once per episode of a window too large to draw.
std::string oversizeLine(int w, int h, int maxW, int maxH) {
    return "OF_ERROR: window of " + std::to_string(w) + " x " + std::to_string(h) +
           " is larger than OpenGL can draw (" + std::to_string(maxW) + " x " +
           std::to_string(maxH) + "): not drawing until it is smaller";
}

// Waits until the server has the window at this size.
bool waitForWindowSize(XConnection& x, XWindow window, int w, int h) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        int gotW = 0;
        int gotH = 0;
        x.windowSize(window, gotW, gotH);
        if (gotW == w && gotH == h) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        nap();
    }
}

// After a press at (300, 300), the window shows the reference's picture.
void expectPressShown(SketchOnOwnServer& run, const std::string& name) {
    ASSERT_TRUE(runTool(xdotool(run.server.display(), "mousemove --sync 300 300 click 1")));
    SketchReference reference(width, height);
    reference.press(300, 300);
    std::vector<unsigned char> shot;
    run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, width, height, name);
}

// The sketch showing its start picture, what OpenGL can draw, and the line the kit prints
// when another client makes the window 32767 x 32767.
class OversizeWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(run.window, 0u) << run.sketch->stderrText();
        ASSERT_TRUE(run.showsStart()) << run.sketch->stderrText();
        glMaxViewport(maxW, maxH);
        ASSERT_GT(maxW, 0);
        line = oversizeLine(32767, 32767, maxW, maxH);
    }

    SketchOnOwnServer run;
    int maxW = 0;
    int maxH = 0;
    std::string line;
};

// Any client may make the window as large as X allows. The kit then stops drawing, says so
// once, and draws again when the window fits; the driver is never asked for such buffers.
TEST_F(OversizeWindow, IsNotDrawnSaysSoOnceAndDrawsAgainWhenItFits) {
    run.x->resizeWindow(run.window, 32767, 32767);
    ASSERT_TRUE(waitForStdout(*run.sketch, line + "\n", 20.0)) << run.sketch->stdoutText();
    // Another size too large to draw, in the same episode: no second line.
    run.x->resizeWindow(run.window, 32000, 20000);
    ASSERT_TRUE(waitForWindowSize(*run.x, run.window, 32000, 20000));
    run.x->resizeWindow(run.window, width, height);
    ASSERT_TRUE(waitForWindowSize(*run.x, run.window, width, height));
    expectPressShown(run, "oversize-then-press");

    ASSERT_TRUE(runTool(xdotool(run.server.display(), "key Escape")));
    EXPECT_EQ(run.sketch->waitForExit(60.0), 0);
    EXPECT_EQ(run.sketch->stdoutText(), line + "\n");
    // Mesa reports every GL error here: there must be none.
    EXPECT_EQ(run.sketch->stderrText(), "");
}

// The window tells the desktop how large it may be: what OpenGL can draw. Another client,
// which need not heed that, toggles it between its size and 32767 x 32767 at random moments,
// the kit seeing some of the sizes between its frames and missing others. It survives,
// prints only its line about the size, draws again at the end, and ends on Esc.
TEST_F(OversizeWindow, CappedInItsHintsAndResizedToAndFroAtRandomSurvivesAndDrawsAgain) {
    int hintW = 0;
    int hintH = 0;
    EXPECT_TRUE(run.x->maxSizeHint(run.window, hintW, hintH)) << "no maximum size in the hints";
    EXPECT_EQ(hintW, maxW);
    EXPECT_EQ(hintH, maxH);

    // At least one episode is seen for sure.
    run.x->resizeWindow(run.window, 32767, 32767);
    ASSERT_TRUE(waitForStdout(*run.sketch, line + "\n", 20.0)) << run.sketch->stdoutText();

    constexpr int toggles = 100;
    const std::uint32_t seed = 20261221;
    std::mt19937 random(seed);
    for (int i = 0; i < toggles; ++i) {
        const bool large = i % 2 == 1;
        run.x->resizeWindow(run.window, large ? 32767 : width, large ? 32767 : height);
        // The stimulus, not a wait for a condition: pauses from none to a couple of frames.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    }
    run.x->resizeWindow(run.window, width, height);
    ASSERT_TRUE(waitForWindowSize(*run.x, run.window, width, height));
    expectPressShown(run, "toggled-then-press");

    ASSERT_TRUE(runTool(xdotool(run.server.display(), "key Escape")));
    EXPECT_EQ(run.sketch->waitForExit(60.0), 0) << "seed " << seed;
    const std::vector<std::string> printed = linesOf(run.sketch->stdoutText());
    EXPECT_GE(printed.size(), 1u);
    for (const std::string& l : printed) {
        EXPECT_EQ(l, line) << "seed " << seed;
    }
    std::printf("%zu episodes of %d seen\n", printed.size(), toggles / 2 + 1);
    // Nor did the driver ever meet a size it could not hold.
    EXPECT_EQ(run.sketch->stderrText(), "");
}

// Ctrl+[ and Ctrl+3 type the Esc character (27), under the US layout and the German one
// (where [ is AltGr+8). Only the Esc key ends the program: these are ordinary keys, and
// they leave the drawing as it is.
TEST(Chords, TypingTheEscCharacterEndsNothingAndKeepsTheDrawing) {
    for (const char* layout : {"us", "de"}) {
        SCOPED_TRACE(layout);
        SketchOnOwnServer run({}, layout);
        ASSERT_NE(run.window, 0u) << "setxkbmap failed, or no window";
        ASSERT_TRUE(run.showsStart()) << run.sketch->stderrText();
        const std::string display = run.server.display();
        // The server still has the layout: a reset would have put its default back.
        ASSERT_TRUE(
            runTool(on(display) + " setxkbmap -query | grep -q '^layout: *" + layout + "$'"));
        // A stroke, the chords with the button still held, then the stroke goes on: the
        // second segment shows only if the keys were handled and the program lives on.
        ASSERT_TRUE(runTool(xdotool(display, "mousemove --sync 300 500 mousedown 1 "
                                             "mousemove --sync 400 450")));
        ASSERT_TRUE(runTool(xdotool(display, "key ctrl+bracketleft ctrl+3 ctrl+bracketleft")));
        ASSERT_TRUE(runTool(xdotool(display, "mousemove --sync 420 600 mouseup 1")));
        SketchReference reference(width, height);
        reference.press(300, 500);
        reference.drag(400, 450);
        reference.drag(420, 600);
        std::vector<unsigned char> shot;
        run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
        reference.expectShown(shot, width, height, std::string("chords-") + layout);

        ASSERT_TRUE(runTool(xdotool(display, "key Escape")));
        EXPECT_EQ(run.sketch->waitForExit(60.0), 0);
        EXPECT_EQ(run.sketch->stdoutText(), "");
        EXPECT_EQ(run.sketch->stderrText(), "");
    }
}

// The canvas grows no larger than the screen; when the screen grows (a monitor plugged in,
// a mode changed), the limit follows. The sketch starts on a 1280 x 720 screen, which then
// becomes 1920 x 1080; a window of 1900 x 1000 then takes a stroke to x = 1850.
TEST(ScreenChange, CanvasGrowthFollowsTheScreenAsItIsNow) {
    ResizableScreen screen(1280, 720);
    ASSERT_FALSE(screen.display().empty()) << "Xvnc did not start";
    const std::string display = screen.display();
    XConnection x(display);
    ASSERT_TRUE(x.connected());
    ChildProcess sketch(SKETCH_PATH, {on(display), "MESA_DEBUG=1"});
    const XWindow window = x.waitForNewWindow(20.0);
    ASSERT_NE(window, 0u) << sketch.stderrText();
    const std::string id = std::to_string(window);
    ASSERT_TRUE(runTool(xdotool(display, "windowmove --sync " + id + " 0 0")));
    // Its first frame, on the part of the window the screen shows.
    SketchReference reference(width, height);
    std::vector<unsigned char> start;
    for (int y = 0; y < 720; ++y) {
        const auto row = reference.windowPixels().begin() + static_cast<long>(y) * width * 4;
        start.insert(start.end(), row, row + width * 4);
    }
    std::vector<unsigned char> shot;
    ASSERT_TRUE(x.waitForPicture(width, 720, start, 20.0, shot)) << sketch.stderrText();

    ASSERT_TRUE(screen.resize(1920, 1080));
    constexpr int grownWidth = 1900;
    constexpr int grownHeight = 1000;
    ASSERT_TRUE(
        runTool(xdotool(display, "windowsize --sync " + id + " " + std::to_string(grownWidth) +
                                     " " + std::to_string(grownHeight))));
    reference.setCanvasLimit(1920, 1080);
    reference.resizeWindow(grownWidth, grownHeight);
    reference.frame();
    // The press's counter, at half the new height, shows once a frame has grown the canvas.
    ASSERT_TRUE(runTool(xdotool(display, "mousemove --sync 600 900 click 1")));
    reference.press(600, 900);
    x.waitForPicture(grownWidth, grownHeight, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, grownWidth, grownHeight, "screen-grown-press");

    ASSERT_TRUE(runTool(xdotool(display, "mousemove --sync 1000 300 mousedown 1 "
                                         "mousemove --sync 1500 350 mousemove --sync 1850 900 "
                                         "mousemove --sync 1300 980 mouseup 1")));
    reference.press(1000, 300);
    reference.drag(1500, 350);
    reference.drag(1850, 900);
    reference.drag(1300, 980);
    x.waitForPicture(grownWidth, grownHeight, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, grownWidth, grownHeight, "screen-grown-drag");

    ASSERT_TRUE(runTool(xdotool(display, "key Escape")));
    EXPECT_EQ(sketch.waitForExit(60.0), 0);
    EXPECT_EQ(sketch.stdoutText(), "");
    EXPECT_EQ(sketch.stderrText(), "");
}

// An X error the kit does not expect, on freeglut's connection: the program cannot know what
// state its window and context are in. It says so in one line and fails, rather than
// printing Xlib's report and running the app's teardown from inside Xlib.
TEST(ProtocolError, EndsWithStatusOneAndOneLineThatNamesTheRequest) {
    constexpr int badPixmap = 4;          // X.h's BadPixmap
    constexpr int freePixmapRequest = 54; // Xproto.h's X_FreePixmap
    XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string display = server.display();
    XConnection x(display);
    ChildProcess probe(GLUT_PROBE_PATH, {"--protocol-error"}, {on(display)});
    EXPECT_EQ(probe.waitForExit(60.0), 1);
    EXPECT_EQ(probe.stdoutText(), "");
    // The probe's own report of its life may go on around the line; the kit's are these.
    const std::vector<std::string> probeLines = {"setup",
                                                 "drawn",
                                                 "exit with context",
                                                 "exit without context",
                                                 "destroyed with context",
                                                 "destroyed without context"};
    std::vector<std::string> kitLines;
    for (const std::string& l : linesOf(probe.stderrText())) {
        if (std::find(probeLines.begin(), probeLines.end(), l) == probeLines.end()) {
            kitLines.push_back(l);
        }
    }
    const std::string expected =
        "the X display \"" + display +
        "\" sent an error the program cannot go on from: " + x.errorText(badPixmap) + " (request " +
        std::to_string(freePixmapRequest) + ".0)";
    EXPECT_EQ(kitLines, std::vector<std::string>{expected}) << probe.stderrText();
    EXPECT_NE(probe.stderrText().find("drawn\n"), std::string::npos) << probe.stderrText();
}

} // namespace
