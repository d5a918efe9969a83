// A display that ends destroying the windows before it closes the connections, as Xwayland
// does when weston stops: the window manager's frames go as its connection ends, and with
// them the windows inside that it kept out of its save-set, while the server still answers;
// the connections close after. The program must say the display is lost, every time. A
// frame that goes while the server stays is only the window gone.
#include "nap.h"
#include "x11_harness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string on(const std::string& display) {
    return "DISPLAY=" + display;
}

std::string lostLine(const std::string& display) {
    return "lost the connection to the X display \"" + display + "\"\n";
}

struct Round {
    std::string failure; // what went wrong before the frame went
    std::string display;
    int status = -1;
    std::string out;
    std::string err;
};

// Blocks until the server has destroyed the window, as another client sees it.
bool waitForDestroy(Display* observer, Window window) {
    for (;;) {
        XEvent event;
        XWindowEvent(observer, window, StructureNotifyMask, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            return true;
        }
    }
}

// The sketch, once it draws, is put into a frame of a window manager's of the test's own;
// that client leaves, and the server destroys the frame and the sketch's window in it. Then,
// after pauseUs, the server is killed, unless it stays.
Round frameGoes(bool serverStays, int pauseUs) {
    Round round;
    XvfbServer server;
    round.display = server.display();
    if (round.display.empty()) {
        round.failure = "Xvfb did not start";
        return round;
    }
    auto x = std::make_unique<XConnection>(round.display);
    ChildProcess sketch(SKETCH_PATH, {on(round.display), "MESA_DEBUG=1"});
    const XWindow window = x->waitForNewWindow(60.0);
    if (window == 0) {
        round.failure = "no window; stderr: " + sketch.stderrText();
        return round;
    }
    if (!x->waitForFirstFrame(60.0)) {
        round.failure = "no frame shown; stderr: " + sketch.stderrText();
        return round;
    }
    Display* manager = XOpenDisplay(round.display.c_str());
    Display* observer = XOpenDisplay(round.display.c_str());
    if (manager == nullptr || observer == nullptr) {
        round.failure = "no connection of the test's own";
        return round;
    }
    XSelectInput(observer, window, StructureNotifyMask);
    XSync(observer, False);
    const Window root = DefaultRootWindow(manager);
    const Window frame = XCreateSimpleWindow(manager, root, 0, 0, 1024, 768, 0, 0, 0);
    XMapWindow(manager, frame);
    XReparentWindow(manager, window, frame, 0, 0);
    XSync(manager, False);
    // Closing down destroys what the client made, and the windows inside it.
    XCloseDisplay(manager);
    waitForDestroy(observer, window);
    XCloseDisplay(observer);
    x.reset();
    if (!serverStays) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        server.kill();
    }
    round.status = sketch.waitForExit(60.0);
    round.out = sketch.stdoutText();
    round.err = sketch.stderrText();
    return round;
}

// Runs the rounds on a few threads, each round on a server of its own; the pause between
// the destruction and the server's end varies from round to round.
std::vector<Round> runRounds(int count, unsigned seed) {
    std::vector<Round> rounds(static_cast<size_t>(count));
    std::vector<int> pauses(rounds.size());
    std::mt19937 random(seed);
    for (int& pause : pauses) {
        pause = std::uniform_int_distribution<int>(0, 30000)(random);
    }
    std::atomic<size_t> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            for (size_t r = next++; r < rounds.size(); r = next++) {
                rounds[r] = frameGoes(false, pauses[r]);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    return rounds;
}

} // namespace

TEST(DisplayEnd, WindowsDestroyedBeforeTheConnectionsCloseEveryRoundSaysTheDisplayIsLost) {
    constexpr int count = 100;
    const std::vector<Round> rounds = runRounds(count, 20261221);
    int good = 0;
    int silent = 0;
    for (size_t r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        SCOPED_TRACE("round " + std::to_string(r));
        ASSERT_EQ(round.failure, "");
        const bool ok =
            round.status == 1 && round.err == lostLine(round.display) && round.out.empty();
        EXPECT_TRUE(ok) << "status " << round.status << " (-2: a signal), stdout:\n"
                        << round.out << "stderr:\n"
                        << round.err;
        good += ok;
        silent += round.status == 0 && round.err.empty();
    }
    std::printf("%d of %d rounds said the display is lost; %d ended with status 0 silently\n", good,
                count, silent);
}

// A window manager that leaves without a save-set while the display lives on takes the
// window with it: the program ends as after another client's destroy. The deadline is one
// only a hang reaches.
TEST(DisplayEnd, AFrameThatGoesWhileTheServerStaysEndsLikeADestroyedWindow) {
    const Round round = frameGoes(true, 0);
    ASSERT_EQ(round.failure, "");
    EXPECT_EQ(round.status, 0);
    EXPECT_EQ(round.out, "");
    EXPECT_EQ(round.err, "");
}
