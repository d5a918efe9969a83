// The sketch hidden by a window manager and shown again, each run on an X server of the
// test's own with a window manager the test plays: it puts the window in a frame and hides
// it each way real ones do (kwin unmaps the window; i3 unmaps the frame, for another
// workspace or the scratchpad; mutter keeps it mapped and says it is minimised). While
// hidden the sketch makes no frame and uses no CPU; shown, it draws again at once, and a
// stroke drawn then shows as the reference draws it. A stand-in driver
// (bench/swap_counter.cpp), preloaded, counts the swaps. The CPU bound holds under any load:
// a program that waits for X uses none, however busy the machine; one that draws on uses a
// large share of a core.
#include "sketch_reference.h"
#include "swap_count_file.h"
#include "x11_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr int width = 1024;
constexpr int height = 768;
constexpr double deadlineSeconds = 15.0;
// Hidden, the sketch should wait for X: an idle program's CPU is nil under any load, and a
// drawing one's a large part of a core.
constexpr double idleSeconds = 3.0;
constexpr double mostIdleCores = 0.01;
// Loop turns allowed while hidden: a few for the events of the change itself; a loop that
// turns on makes 60 or more a second.
constexpr std::uint64_t mostIdleTurns = 30;

using Clock = std::chrono::steady_clock;

std::string on(const std::string& display) {
    return "DISPLAY=" + display;
}

// The process's CPU time, all threads, user and system, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t afterName = text.rfind(')');
    if (afterName == std::string::npos) {
        return -1.0;
    }
    // Past the name come state (field 3) on to utime (14) and stime (15).
    std::istringstream fields(text.substr(afterName + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the process's main thread waits in the kit's wait for X: a poll of its two
// connections with no timeout (x86-64's poll is system call 7), as /proc tells. Neither a swap
// nor a round trip to the server waits that way.
bool waitsForX(pid_t pid) {
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    std::string fds;
    std::string count;
    std::string timeout;
    call >> number >> fds >> count >> timeout;
    return number == "7" && count == "0x2" && timeout == "0xffffffff";
}

// How a window manager hides the window and shows it again.
struct Way {
    const char* name;
    // Frames around the window, one inside the other.
    int frames;
    // Hidden by unmapping the window, or the outermost frame; or neither.
    bool unmapsWindow;
    bool unmapsFrame;
    // What the window manager says while the window is hidden: its WM_STATE, and whether
    // _NET_WM_STATE holds _NET_WM_STATE_HIDDEN.
    long wmState;
    bool netHidden;
};

constexpr long withdrawnState = 0;
constexpr long normalState = 1;
constexpr long iconicState = 3;

void PrintTo(const Way& way, std::ostream* out) {
    *out << way.name;
}

const Way ways[] = {
    {"the window unmapped and iconic, as kwin minimises", 2, true, false, iconicState, false},
    {"the frame unmapped and the window withdrawn, as i3 hides a workspace", 1, false, true,
     withdrawnState, false},
    {"the outer of two frames unmapped", 2, false, true, normalState, false},
    {"the window mapped, iconic and hidden, as mutter minimises", 1, false, false, iconicState,
     true},
    {"the window mapped and iconic only", 1, false, false, iconicState, false},
    {"the window mapped and _NET_WM_STATE_HIDDEN only", 1, false, false, normalState, true},
};

// A window manager the test plays, on a connection of its own: it holds the screen's WM_S0
// selection, as ICCCM has a running one do, puts the window in its frames and hides it.
class PlayedWindowManager {
  public:
    PlayedWindowManager(const std::string& display, XWindow client, int frames)
        : dpy(XOpenDisplay(display.c_str())), client(client) {
        if (dpy == nullptr) {
            return;
        }
        wmState = XInternAtom(dpy, "WM_STATE", False);
        netWmState = XInternAtom(dpy, "_NET_WM_STATE", False);
        netHidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
        const Window root = DefaultRootWindow(dpy);
        const Window owner = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, XInternAtom(dpy, "WM_S0", False), owner, CurrentTime);
        Window parent = root;
        for (int i = 0; i < frames; ++i) {
            parent = XCreateSimpleWindow(dpy, parent, 0, 0, width, height, 0, 0, 0);
            XMapWindow(dpy, parent);
            outerFrame = outerFrame != 0 ? outerFrame : parent;
        }
        // Back on the root, and mapped, when this connection closes: as for any window manager.
        XAddToSaveSet(dpy, client);
        XReparentWindow(dpy, client, parent, 0, 0);
        say(normalState, false);
    }
    ~PlayedWindowManager() { end(); }
    PlayedWindowManager(const PlayedWindowManager&) = delete;
    PlayedWindowManager& operator=(const PlayedWindowManager&) = delete;

    bool connected() const { return dpy != nullptr; }

    void hide(const Way& way) {
        if (way.unmapsWindow) {
            XUnmapWindow(dpy, client);
        }
        if (way.unmapsFrame) {
            XUnmapWindow(dpy, outerFrame);
        }
        say(way.wmState, way.netHidden);
    }

    void show(const Way& way) {
        say(normalState, false);
        if (way.unmapsFrame) {
            XMapWindow(dpy, outerFrame);
        }
        if (way.unmapsWindow) {
            XMapWindow(dpy, client);
        }
        XSync(dpy, False);
    }

    // What any client may send the window: the events a window manager's changes make, each
    // forged (sent with XSendEvent), saying the opposite of the truth.
    void forge(bool saysShown) {
        XEvent event{};
        event.xmap.type = saysShown ? MapNotify : UnmapNotify;
        event.xmap.event = client;
        event.xmap.window = client;
        for (int i = 0; i < 100; ++i) {
            XSendEvent(dpy, client, False, StructureNotifyMask, &event);
        }
        XEvent reparent{};
        reparent.xreparent.type = ReparentNotify;
        reparent.xreparent.event = client;
        reparent.xreparent.window = client;
        reparent.xreparent.parent = DefaultRootWindow(dpy);
        XSendEvent(dpy, client, False, StructureNotifyMask, &reparent);
        for (Atom atom : {wmState, netWmState}) {
            XEvent property{};
            property.xproperty.type = PropertyNotify;
            property.xproperty.window = client;
            property.xproperty.atom = atom;
            property.xproperty.state = PropertyNewValue;
            XSendEvent(dpy, client, False, PropertyChangeMask, &property);
        }
        XSync(dpy, False);
    }

    // The window manager ends as a killed one does: its connection closes, its frames go and
    // the window is back on the root, mapped, with what it said left on it.
    void end() {
        if (dpy != nullptr) {
            XCloseDisplay(dpy);
            dpy = nullptr;
        }
    }

  private:
    void say(long state, bool hidden) {
        const long wmStateValue[2] = {state, 0};
        XChangeProperty(dpy, client, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmStateValue), 2);
        const long hiddenValue[1] = {static_cast<long>(netHidden)};
        XChangeProperty(dpy, client, netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hiddenValue), hidden ? 1 : 0);
        XSync(dpy, False);
    }

    Display* dpy;
    Window client;
    Window outerFrame = 0;
    Atom wmState = 0;
    Atom netWmState = 0;
    Atom netHidden = 0;
};

// The sketch, the stand-in counting its swaps, on a server of its own; its window at (0, 0)
// and its first frames swapped.
class HiddenSketch : public ::testing::TestWithParam<Way> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(counts.ready());
        x = std::make_unique<XConnection>(server.display());
        ASSERT_TRUE(x->connected());
        // A sanitized sketch wants its runtime first of all libraries; the stand-in, loaded
        // ahead of it, holds no sanitizer and intercepts nothing the runtime needs.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string("ASAN_OPTIONS=") +
                                        (asan != nullptr ? std::string(asan) + ":" : "") +
                                        "verify_asan_link_order=0";
        sketch = std::make_unique<ChildProcess>(
            SKETCH_PATH, std::vector<std::string>{
                             on(server.display()), "MESA_DEBUG=1", "LD_PRELOAD=" SWAP_COUNTER_PATH,
                             counts.environmentEntry(), driverModeEntry("honoured"), asanOptions});
        window = x->waitForNewWindow(20.0);
        ASSERT_NE(window, 0u) << sketch->stderrText();
        ASSERT_TRUE(swapsBeyond(0)) << "no first frame; " << sketch->stderrText();
    }

    // Waits for a swap past the count; only a sketch that stopped reaches the deadline.
    bool swapsBeyond(std::uint64_t count) const {
        const auto end = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
        while (counts.swaps() <= count && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return counts.swaps() > count;
    }

    // Waits until the sketch has settled: for a while no swap, no turn of its loop, and its
    // loop in the kit's wait for X at every look. On a loaded machine a sketch with work still
    // to do, or waiting for a starved server's answer, can be quiet for longer than that, but
    // not in that wait. False when it never settles.
    bool settles() const {
        const auto end = Clock::now() + std::chrono::duration<double>(deadlineSeconds);
        std::uint64_t swaps = counts.swaps();
        std::uint64_t turns = counts.loopTurns();
        auto quietSince = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const bool waiting = waitsForX(sketch->pid());
            if (counts.swaps() != swaps || counts.loopTurns() != turns || !waiting) {
                swaps = counts.swaps();
                turns = counts.loopTurns();
                quietSince = Clock::now();
            } else if (Clock::now() - quietSince >= std::chrono::milliseconds(200)) {
                return true;
            }
        }
        return false;
    }

    // Hidden: no swap, hardly a turn of the loop and no CPU to speak of over a few seconds,
    // and the sketch lives on.
    void expectIdle(const std::string& state) {
        ASSERT_TRUE(settles()) << "the sketch never settled in its wait for X while " << state;
        const std::uint64_t swaps = counts.swaps();
        const std::uint64_t turns = counts.loopTurns();
        const double cpu = cpuSeconds(sketch->pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cores = (cpuSeconds(sketch->pid()) - cpu) / seconds;
        EXPECT_TRUE(waitsForX(sketch->pid())) << "not waiting for X after a while " << state;
        EXPECT_EQ(counts.swaps() - swaps, 0u) << "swaps while " << state;
        EXPECT_LE(counts.loopTurns() - turns, mostIdleTurns) << "loop turns while " << state;
        EXPECT_LT(cores, mostIdleCores)
            << "cores used while " << state << ", over " << seconds << " s";
        std::printf("%s: %.4f cores over %.1f s\n", state.c_str(), cores, seconds);
        ASSERT_TRUE(sketch->running()) << sketch->stderrText();
    }

    // A press then a drag, once shown: the screen holds the reference's picture.
    void expectStrokeDrawn(const std::string& name) {
        ASSERT_TRUE(runTool(on(server.display()) + " xdotool mousemove --sync 300 500 mousedown "
                                                   "1 mousemove --sync 400 450 mouseup 1"));
        SketchReference reference(width, height);
        reference.press(300, 500);
        reference.drag(400, 450);
        std::vector<unsigned char> shot;
        x->waitForPicture(width, height, reference.windowPixels(), 20.0, shot);
        reference.expectShown(shot, width, height, name);
    }

    void escEnds() {
        ASSERT_TRUE(runTool(on(server.display()) + " xdotool mousemove 300 200 key Escape"));
        EXPECT_EQ(sketch->waitForExit(20.0), 0) << sketch->describeExit();
        EXPECT_EQ(sketch->stdoutText(), "");
        EXPECT_EQ(sketch->stderrText(), "");
    }

    XvfbServer server;
    SwapCountFile counts;
    std::unique_ptr<XConnection> x;
    std::unique_ptr<ChildProcess> sketch;
    XWindow window = 0;
};

// Hidden, forged events that say it is shown keep it hidden; shown, forged ones that say it
// is hidden keep it drawing. The time from the show to the first swap is reported.
TEST_P(HiddenSketch, DoesNoWorkWhileHiddenAndDrawsAgainWhenShown) {
    const Way& way = GetParam();
    PlayedWindowManager manager(server.display(), window, way.frames);
    ASSERT_TRUE(manager.connected());
    ASSERT_TRUE(swapsBeyond(counts.swaps())) << "no frame in the window manager's frame";

    manager.hide(way);
    expectIdle("hidden");
    const std::uint64_t hiddenSwaps = counts.swaps();
    manager.forge(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(counts.swaps(), hiddenSwaps) << "swaps after forged events said it was shown";

    const std::uint64_t beforeShown = counts.swaps();
    const std::uint64_t turnsBeforeShown = counts.loopTurns();
    manager.show(way);
    const auto shown = Clock::now();
    ASSERT_TRUE(swapsBeyond(beforeShown)) << "no frame once shown again";
    std::printf("first swap %.1f ms after shown, %llu polls of X between\n",
                std::chrono::duration<double>(Clock::now() - shown).count() * 1000.0,
                static_cast<unsigned long long>(counts.loopTurns() - turnsBeforeShown));

    manager.forge(false);
    ASSERT_TRUE(swapsBeyond(counts.swaps())) << "no frame after forged events said it was hidden";
    expectStrokeDrawn("hidden-shown");
    escEnds();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, HiddenSketch, ::testing::ValuesIn(ways));

// A window manager that ends while the window is minimised leaves its word on the window,
// which is back on the root and on screen: no window manager hides it, and it draws.
TEST_P(HiddenSketch, DrawsOnceTheWindowManagerThatHidItEnds) {
    const Way& way = GetParam();
    PlayedWindowManager manager(server.display(), window, way.frames);
    ASSERT_TRUE(manager.connected());
    ASSERT_TRUE(swapsBeyond(counts.swaps())) << "no frame in the window manager's frame";
    manager.hide(way);
    expectIdle("hidden");

    const std::uint64_t beforeEnd = counts.swaps();
    manager.end();
    ASSERT_TRUE(swapsBeyond(beforeEnd)) << "no frame once the window manager ended";
    expectStrokeDrawn("manager-ended");
    escEnds();
}

} // namespace
