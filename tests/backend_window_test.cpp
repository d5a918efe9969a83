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

// Any client may send any window any event (XSendEvent), and both the kit's connection and
// freeglut's read them. Thousands of each kind, to the window and to its drawing area: the
// structure events with sizes no server gave (and the window shown, hidden, covered,
// destroyed), and input of every kind that draws nothing (keys, scrolls, moves without a
// button, crossings, focus, exposes, property notices, client messages). Nothing a user sees
// changes, a real press and drag then draw exactly as the reference does, and nothing is
// printed.
TEST(ForgedEvents, ThousandsOfEveryKindChangeNothingAndARealPressAndDragDrawRight) {
    SketchOnOwnServer run;
    ASSERT_NE(run.window, 0u) << run.sketch->stderrText();
    const std::string display = run.server.display();
    SketchReference reference(width, height);
    std::vector<unsigned char> shot;
    ASSERT_TRUE(run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot))
        << run.sketch->stderrText();
    const std::vector<XWindow> children = childrenOf(display, run.window);
    ASSERT_EQ(children.size(), 1u);

    Display* dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);
    const Atom junk = XInternAtom(dpy, "FORGED_NOTICE", False);
    const KeyCode keyA = XKeysymToKeycode(dpy, XStringToKeysym("a"));
    const struct {
        unsigned w;
        unsigned h;
    } sizes[] = {{2000, 1500}, {65535, 65535}, {1, 1}, {0, 0}};
    int sent = 0;
    const auto send = [&](Window to, long mask, XEvent event) {
        event.xany.window = to;
        XSendEvent(dpy, to, False, mask, &event);
        ++sent;
    };
    const long structure = StructureNotifyMask | SubstructureNotifyMask;
    for (int round = 0; round < 250; ++round) {
        for (const Window to : {static_cast<Window>(run.window), children[0]}) {
            for (const auto& size : sizes) {
                XEvent e{};
                e.xconfigure.type = ConfigureNotify;
                e.xconfigure.event = to;
                e.xconfigure.window = to;
                e.xconfigure.x = 100;
                e.xconfigure.y = 50;
                e.xconfigure.width = static_cast<int>(size.w);
                e.xconfigure.height = static_cast<int>(size.h);
                send(to, structure, e);
                send(to, 0, e);
            }
            XEvent e{};
            e.xmap.type = UnmapNotify;
            e.xunmap.event = e.xunmap.window = to;
            send(to, structure, e);
            e.xmap.type = MapNotify;
            send(to, structure, e);
            XEvent v{};
            v.xvisibility.type = VisibilityNotify;
            v.xvisibility.state = VisibilityFullyObscured;
            send(to, VisibilityChangeMask, v);
            send(to, 0, v);
            XEvent d{};
            d.xdestroywindow.type = DestroyNotify;
            d.xdestroywindow.event = d.xdestroywindow.window = to;
            send(to, structure, d);
            // Input: to the window's owner, freeglut.
            XEvent k{};
            k.xkey.type = KeyPress;
            k.xkey.root = root;
            k.xkey.keycode = keyA;
            k.xkey.x = k.xkey.y = 200;
            send(to, 0, k);
            k.xkey.type = KeyRelease;
            send(to, 0, k);
            XEvent b{};
            b.xbutton.type = ButtonPress;
            b.xbutton.root = root;
            b.xbutton.button = 4 + static_cast<unsigned>(round % 2);
            b.xbutton.x = b.xbutton.y = 300;
            send(to, 0, b);
            b.xbutton.type = ButtonRelease;
            send(to, 0, b);
            XEvent m{};
            m.xmotion.type = MotionNotify;
            m.xmotion.root = root;
            m.xmotion.x = 10 + round;
            m.xmotion.y = 20 + round;
            send(to, 0, m);
            XEvent c{};
            c.xcrossing.type = round % 2 == 0 ? EnterNotify : LeaveNotify;
            c.xcrossing.root = root;
            send(to, 0, c);
            XEvent f{};
            f.xfocus.type = round % 2 == 0 ? FocusOut : FocusIn;
            f.xfocus.mode = NotifyNormal;
            f.xfocus.detail = NotifyAncestor;
            send(to, 0, f);
            XEvent x{};
            x.xexpose.type = Expose;
            x.xexpose.width = width;
            x.xexpose.height = height;
            send(to, 0, x);
            XEvent p{};
            p.xproperty.type = PropertyNotify;
            p.xproperty.atom = junk;
            p.xproperty.state = PropertyNewValue;
            send(to, 0, p);
            XEvent cm{};
            cm.xclient.type = ClientMessage;
            cm.xclient.message_type = junk;
            cm.xclient.format = 32;
            send(to, 0, cm);
        }
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    std::printf("sent %d forged events\n", sent);

    int w = 0;
    int h = 0;
    run.x->windowSize(run.window, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    run.x->windowSize(children[0], w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    // The picture is the start's still, shown, and then a real press and drag draw.
    run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, width, height, "forged-start");
    const std::string drag = "mousemove --sync 300 500 mousedown 1 mousemove --sync 400 420 "
                             "mousemove --sync 520 300 mouseup 1";
    ASSERT_TRUE(runTool(xdotool(display, drag)));
    reference.press(300, 500);
    reference.drag(400, 420);
    reference.drag(520, 300);
    run.x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
    reference.expectShown(shot, width, height, "forged-then-drag");

    ASSERT_TRUE(runTool(xdotool(display, "key Escape")));
    EXPECT_EQ(run.sketch->waitForExit(60.0), 0) << run.sketch->describeExit();
    EXPECT_EQ(run.sketch->stdoutText(), "");
    EXPECT_EQ(run.sketch->stderrText(), "");
}

// Where no window manager runs, the window is made at the screen's corner, not moved there
// after it is mapped: a client watching the root from before the program starts sees it at
// (0, 0) when it is made, when it is mapped, and in every configuration after.
TEST(Placement, AClientWatchingFromBeforeTheMapSeesTheWindowAtTheCornerFromItsFirstMap) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Display* dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    ChildProcess probe(GLUT_PROBE_PATH, {}, {on(server.display())});
    ASSERT_TRUE(probe.waitForStderrLine("drawn", 20.0)) << probe.stderrText();
    XSync(dpy, False);
    Window window = 0;
    int maps = 0;
    std::vector<std::string> places;
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == CreateNotify && window == 0) {
            window = event.xcreatewindow.window;
            places.push_back("made at " + std::to_string(event.xcreatewindow.x) + ", " +
                             std::to_string(event.xcreatewindow.y));
        } else if (event.type == MapNotify && event.xmap.window == window) {
            ++maps;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == window) {
            places.push_back(std::string(maps == 0 ? "before" : "after") + " its map at " +
                             std::to_string(event.xconfigure.x) + ", " +
                             std::to_string(event.xconfigure.y));
        }
    }
    XCloseDisplay(dpy);
    EXPECT_EQ(maps, 1);
    ASSERT_FALSE(places.empty());
    for (const std::string& place : places) {
        const std::string at = place.substr(place.rfind(" at ") + 4);
        EXPECT_EQ(at, "0, 0") << place;
    }
    ASSERT_TRUE(runTool(xdotool(server.display(), "key Escape")));
    EXPECT_EQ(probe.waitForExit(60.0), 0);
}

// The window object goes while the process goes on (the offscreen backend's way too): the app
// ends in the drawing area's context, and the Xlib and crash handlers the window set are put
// back, so that none is left pointing at what the window freed.
TEST(WindowObject, GoneEndsTheAppInItsContextAndPutsBackEveryHandler) {
    XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ChildProcess probe(GLUT_PROBE_PATH, {"--release"}, {on(server.display())});
    EXPECT_EQ(probe.waitForExit(60.0), 0) << probe.describeExit();
    EXPECT_EQ(probe.stderrText(),
              "setup\ndrawn\nexit with context\ndestroyed with context\nhandlers put back\n");
    EXPECT_EQ(probe.stdoutText(), "");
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
