// Soak test of the whole sketch on the offscreen window: a long, seeded stream of every kind of
// input the kit delivers (presses with every button, scrolls, releases, drags inside and far
// outside the window, moves, keys other than Esc, resizes), with frames stepped in between. Every
// few thousand events, and at the end of each phase, the window must show exactly what the
// plain-cairo replay of the same events shows, and nothing may be printed.
#include "captured_stdout.h"
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "sketch_reference.h"
#include "testApp.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kEvents = 100000;
constexpr int kEventsBetweenChecks = 4000;

struct Phase {
    const char* name;
    int width;
    int height;
    int events;
    // Resizes go up to this size, beyond the canvas in both directions.
    int maxWidth;
    int maxHeight;
    // The screen's size, which the canvas does not grow beyond; 0 for none.
    int screenWidth;
    int screenHeight;
};

// What a phase's stream held, after the first frame.
struct Tally {
    int events = 0;
    int presses = 0;
    int drags = 0;
    int farDrags = 0;
    int scrolls = 0;
    int resizes = 0;
};

// Drives the sketch and its reference with the same seeded events.
class Soak {
  public:
    Soak(const Phase& phase, std::uint32_t seed)
        : phase(phase), random(seed), reference(phase.width, phase.height) {
        ofSetupOpenGL(&window, phase.width, phase.height, OF_WINDOW);
        window.setScreenSize(phase.screenWidth, phase.screenHeight);
        reference.setCanvasLimit(phase.screenWidth, phase.screenHeight);
        if (window.isReady()) {
            ofRunApp(new testApp);
        }
        pointerX = phase.width / 2;
        pointerY = phase.height / 2;
    }

    bool ready() const { return window.isReady(); }

    // Runs the phase; returns false at the first picture that differs.
    bool run() {
        // Mouse events before the first frame are dropped: the reference sees none of them.
        // A press among them would show in the count for the whole session.
        press();
        for (int i = 0; i < 40; ++i) {
            oneEvent();
        }
        // The last of them a press, whose button is still held at the first frame: the drags
        // that continue it reach nothing (they would draw from where it was made) until a
        // press is delivered.
        press();
        step();
        shown = true;
        for (int i = 0; i < 5; ++i) {
            nextPointer();
            window.dragMouse(pointerX, pointerY);
        }
        press();
        for (int i = 0; i < phase.events; ++i) {
            oneEvent();
            ++counted.events;
            if (below(8) == 0) {
                step();
            }
            if ((i + 1) % kEventsBetweenChecks == 0 && !matches(i + 1)) {
                return false;
            }
        }
        return matches(phase.events);
    }

    const Tally& tally() const { return counted; }
    int canvasWidth() const { return reference.canvasWidth(); }
    int canvasHeight() const { return reference.canvasHeight(); }

  private:
    // The canvas grows at a frame, so the reference grows there too.
    void step() {
        window.step();
        reference.frame();
    }

    int below(int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

    // Mostly a walk near the last position, inside the window; now and then a jump far
    // outside it, on any side, negative coordinates included. Returns whether it jumped out.
    bool nextPointer() {
        const int kind = below(20);
        if (kind == 0) {
            const int far[] = {-1000000, -40000, -3000, -1, 40000, 1000000};
            pointerX = far[below(6)] + below(200);
            pointerY = far[below(6)] + below(200);
            return true;
        }
        if (kind == 1) {
            pointerX = between(0, window.getWidth() - 1);
            pointerY = between(0, window.getHeight() - 1);
        } else {
            pointerX += between(-30, 30);
            pointerY += between(-30, 30);
            // Walks drift back into view.
            if (pointerX < -200 || pointerX > window.getWidth() + 200) {
                pointerX = window.getWidth() / 2;
            }
            if (pointerY < -200 || pointerY > window.getHeight() + 200) {
                pointerY = window.getHeight() / 2;
            }
        }
        return false;
    }

    void oneEvent() {
        const int kind = below(1000);
        if (kind < 30) {
            press();
        } else if (kind < 50) {
            scroll();
        } else if (kind < 70) {
            window.releaseMouse(pointerX, pointerY, below(8));
        } else if (kind < 700) {
            const bool far = nextPointer();
            window.dragMouse(pointerX, pointerY);
            if (shown) {
                reference.drag(pointerX, pointerY);
                ++counted.drags;
                counted.farDrags += far;
            }
        } else if (kind < 900) {
            nextPointer();
            window.moveMouse(pointerX, pointerY);
        } else if (kind < 995) {
            // Any key but Esc, which would end the process.
            int key = below(512);
            if (key == OF_KEY_ESC) {
                key = OF_KEY_ESC + 1;
            }
            if (below(2) == 0) {
                window.pressKey(key);
            } else {
                window.releaseKey(key);
            }
        } else {
            resize();
        }
    }

    void press() {
        const int x = between(0, window.getWidth() - 1);
        const int y = between(0, window.getHeight() - 1);
        // GLUT's real buttons: left, middle, right, and back (7).
        const int buttons[] = {0, 1, 2, 7};
        window.pressMouse(x, y, buttons[below(4)]);
        if (shown) {
            reference.press(x, y);
            ++counted.presses;
        }
        pointerX = x;
        pointerY = y;
    }

    // A wheel notch or a touchpad's scroll, as GLUT reports it: a press and a release of
    // button 3 to 6 where the pointer is. No click: the reference sees nothing.
    void scroll() {
        const int button = between(3, 6);
        window.pressMouse(pointerX, pointerY, button);
        window.releaseMouse(pointerX, pointerY, button);
        counted.scrolls += shown;
    }

    void resize() {
        int w = between(1, phase.maxWidth);
        int h = between(1, phase.maxHeight);
        // Back to the start size now and then, and to one odd height.
        if (below(4) == 0) {
            w = phase.width;
            h = phase.height;
        } else if (below(8) == 0) {
            h = phase.height - 1;
        }
        window.resize(w, h);
        EXPECT_EQ(window.getWidth(), w);
        EXPECT_EQ(window.getHeight(), h);
        reference.resizeWindow(w, h);
        ++counted.resizes;
    }

    bool matches(int eventsSoFar) {
        step();
        window.readPixels(pixels);
        const std::string name =
            std::string("soak-") + phase.name + "-after-" + std::to_string(eventsSoFar);
        return reference.expectShown(pixels, window.getWidth(), window.getHeight(), name);
    }

    Phase phase;
    std::mt19937 random;
    ofAppEglWindow window;
    SketchReference reference;
    std::vector<unsigned char> pixels;
    bool shown = false;
    int pointerX = 0;
    int pointerY = 0;
    Tally counted;
};

TEST(Soak, LongSeededSessionsMatchThePlainCairoReplayAndPrintNothing) {
    // Most events on a small window, where a frame is cheap; a tenth at the program's size.
    const int small = kEvents - kEvents / 10;
    const Phase phases[] = {
        {"320x240", 320, 240, small, 640, 480, 560, 420},
        {"1024x768", 1024, 768, kEvents / 10, 1400, 1100, 0, 0},
    };
    std::uint32_t seed = 20240611;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        CapturedStdout out;
        ASSERT_TRUE(out.active());
        bool ready = false;
        bool matched = false;
        Tally tally;
        int grownWidth = 0;
        int grownHeight = 0;
        {
            Soak soak(phase, seed++);
            ready = soak.ready();
            if (ready) {
                matched = soak.run();
                tally = soak.tally();
                grownWidth = soak.canvasWidth();
                grownHeight = soak.canvasHeight();
            }
        }
        const std::string printed = out.finish();
        ASSERT_TRUE(ready) << "no offscreen GL context";
        EXPECT_TRUE(matched);
        EXPECT_EQ(printed, "");
        // The stream must really have exercised each kind of event.
        EXPECT_GT(tally.presses, phase.events / 100);
        EXPECT_GT(tally.drags, phase.events / 2);
        EXPECT_GT(tally.resizes, 0);
        EXPECT_GT(tally.farDrags, 0);
        EXPECT_GT(tally.scrolls, phase.events / 100);
        EXPECT_GT(grownWidth, phase.width);
        EXPECT_GT(grownHeight, phase.height);
        std::printf("%s: %d events (%d presses, %d scrolls, %d drags, %d of them far outside, "
                    "%d resizes), canvas grown to %d x %d\n",
                    phase.name, tally.events, tally.presses, tally.scrolls, tally.drags,
                    tally.farDrags, tally.resizes, grownWidth, grownHeight);
    }
}

} // namespace
