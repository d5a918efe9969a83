#include "ofCore.h"

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofState.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mouse input reaches the app only once it has a frame on screen.
ofBaseApp* mouseTarget() {
    ofState& kit = ofKit();
    return kit.frameShown && !kit.ending ? kit.app.get() : nullptr;
}

std::string sizeText(int w, int h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

// The wheel and horizontal scrolling, as GLUT numbers them. A scroll is no click: delivered
// as a press, a touchpad's two-finger scroll would clear the drawing.
bool isScroll(int button) {
    return button >= 3 && button <= 6;
}

bool tooLargeToDraw(int w, int h) {
    const ofState& kit = ofKit();
    return (kit.maxDrawWidth > 0 && w > kit.maxDrawWidth) ||
           (kit.maxDrawHeight > 0 && h > kit.maxDrawHeight);
}

bool failedBefore(int w, int h) {
    const ofState& kit = ofKit();
    return kit.failedWidth > 0 && w == kit.failedWidth && h == kit.failedHeight;
}

// Whether the driver can hold a drawable of this size. One beyond the context's limits makes
// the driver fail to resize its buffers, and a swap then reads past them. The window's last
// reported size counts too: a window larger than the context can draw is not drawn at all,
// though its drawable may still fit (kit/x11_drawing_area.h says why it would).
bool fitsDriver(int w, int h) {
    const ofState& kit = ofKit();
    return !tooLargeToDraw(std::max(w, kit.width), std::max(h, kit.height)) && !failedBefore(w, h);
}

// Frames stop until the drawable fits: one line when they stop, none while they stay stopped.
void stopDrawing(int w, int h) {
    ofState& kit = ofKit();
    if (kit.notDrawing) {
        return;
    }
    kit.notDrawing = true;
    if (failedBefore(w, h)) {
        ofLog(OF_LOG_ERROR, "OpenGL ran out of memory for a window of " + sizeText(w, h) +
                                ": not drawing until its size changes");
        return;
    }
    ofLog(OF_LOG_ERROR, "window of " + sizeText(std::max(w, kit.width), std::max(h, kit.height)) +
                            " is larger than OpenGL can draw (" +
                            sizeText(kit.maxDrawWidth, kit.maxDrawHeight) +
                            "): not drawing until it is smaller");
}

// The driver grows its buffers at the first use of a new size, which the clear is; if it
// could not, it says so there, and those buffers must not be swapped: frames stop until the
// window's size changes.
bool clearRanOutOfMemory(int w, int h) {
    if (glGetError() != GL_OUT_OF_MEMORY) {
        return false;
    }
    ofState& kit = ofKit();
    // A drawable destroyed since the size check (another client destroyed the window) leaves
    // the driver no buffers to make either: no frame, but no lack of memory to report.
    int nowW = 0;
    int nowH = 0;
    kit.window->getDrawableSize(nowW, nowH);
    if (nowW <= 0 || nowH <= 0) {
        return true;
    }
    kit.failedWidth = w;
    kit.failedHeight = h;
    stopDrawing(w, h);
    return true;
}

// Whether a turn can show a frame. While frames are stopped for size, the drawable is asked
// again, since only the window system knows when it fits.
bool canShowFrame() {
    ofState& kit = ofKit();
    if (!kit.viewable) {
        return false;
    }
    if (!kit.notDrawing) {
        return true;
    }
    int w = 0;
    int h = 0;
    kit.window->getDrawableSize(w, h);
    return fitsDriver(w, h);
}

// Viewport, clear, screen set-up, draw, swap, with the moments the clock learns from. True when
// a frame was swapped; false while the drawable is larger than the context can draw, or the
// driver could not hold it.
bool drawFrame(ofFrameClock::Frame& times) {
    ofState& kit = ofKit();
    // Asked of the window system, not taken from the last resize the kit heard of: the driver
    // sizes its buffers by what the window system says. The last reported size counts too.
    int w = 0;
    int h = 0;
    kit.window->getDrawableSize(w, h);
    if (w <= 0 || h <= 0 || !fitsDriver(w, h)) {
        // No drawable (the window is going), or one the driver cannot hold.
        if (w > 0 && h > 0) {
            stopDrawing(w, h);
        }
        return false;
    }
    kit.notDrawing = false;
    // Earlier errors are the app's, and are not taken for the clear's.
    ofClearGlErrors();
    glViewport(0, 0, kit.width, kit.height);
    const float* bg = kit.background;
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    times.clearCallNs = kit.clock.now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    times.clearReturnNs = kit.clock.now();
    if (clearRanOutOfMemory(w, h)) {
        return false;
    }
    ofSetupScreen();
    kit.app->draw();
    if (kit.verticalSync) {
        // The rendering finished here, where the clock can see it: drivers that render inside
        // the swap (software GL) or after it (a GPU) would otherwise spend that time where the
        // clock counts none of it, and frames would start too late for their retrace. The
        // driver waited for the rendering before the retrace anyway: this moves the wait.
        glFinish();
        times.finishedNs = kit.clock.now();
    }
    times.swapCallNs = kit.clock.now();
    kit.window->swapBuffers();
    times.swapReturnNs = kit.clock.now();
    kit.frameShown = true;
    // A size that ran out of memory may fit once another has been drawn (memory freed since,
    // by this program or others): it is tried again when the window comes back to it.
    kit.failedWidth = kit.failedHeight = 0;
    return true;
}

// Ends the process once the app has ended. Not through std::exit: the window system's
// exit-time teardown would run after ours, calling back into the kit as the window closes,
// working on a connection that may be gone, and, with Mesa's software driver, leaking the
// window's buffers as it unloads. The server frees the window when the connection closes.
[[noreturn]] void endProcess(int status) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's leak check runs at std::exit only; keep it on this way out too.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace

ofState& ofKit() {
    static ofState state;
    return state;
}

void ofClearGlErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

namespace ofCore {

void contextReady() {
    ofState& kit = ofKit();
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    kit.maxDrawWidth = dims[0];
    kit.maxDrawHeight = dims[1];
    kit.failedWidth = kit.failedHeight = 0;
    kit.notDrawing = false;
    kit.frameShown = false;
    kit.pressDelivered = false;
    kit.viewable = true;
    kit.clock = ofFrameClock(kit.window != nullptr ? kit.window->getFrameClock() : nullptr);
    if (kit.window != nullptr) {
        kit.clock.setReportedRate(kit.window->getRefreshRate());
        kit.clock.setDriverRate(kit.window->getDriverRefreshRate());
    }
}

void startApp(ofBaseApp* app) {
    ofState& kit = ofKit();
    if (kit.app) {
        // One app at a time: end the old one properly before the new one starts.
        endApp();
    }
    kit.app.reset(app);
    app->setup();
    app->update();
}

void windowResized(int w, int h) {
    ofState& kit = ofKit();
    kit.width = w;
    kit.height = h;
    if (kit.app && !kit.ending) {
        kit.app->windowResized(w, h);
    }
}

void windowVisibility(bool viewable) {
    ofKit().viewable = viewable;
}

void refreshRateChanged(double hz) {
    ofState& kit = ofKit();
    // The driver's rate first: it is checked against the window system's, and one that went
    // away leaves the reported rate, with a look, as the period.
    if (kit.window != nullptr) {
        kit.clock.setDriverRate(kit.window->getDriverRefreshRate());
    }
    kit.clock.setReportedRate(hz);
}

void runLoop() {
    for (;;) {
        frame();
    }
}

void frame() {
    ofState& kit = ofKit();
    ofFrameClock::Frame times;
    times.startNs = kit.clock.now();
    if (kit.window == nullptr) {
        return;
    }
    kit.window->pollEvents();
    if (kit.window == nullptr || !kit.app || kit.ending || !canShowFrame()) {
        // Whatever the clock was measuring, the time until the window shows again is no
        // frame's.
        kit.clock.noFrame();
        if (kit.window != nullptr) {
            kit.window->waitEvents();
        }
        return;
    }
    kit.app->update();
    const bool shown = drawFrame(times);
    if (!kit.verticalSync) {
        return;
    }
    if (!shown) {
        kit.clock.noFrame();
        return;
    }
    std::int64_t retrace = 0;
    if (kit.window->getLatestRetrace(retrace)) {
        kit.clock.driverRetrace(retrace);
    }
    kit.clock.frameShown(times);
}

void mousePressed(int x, int y, int button) {
    if (isScroll(button)) {
        return;
    }
    ofState& kit = ofKit();
    kit.lastButton = button;
    ofBaseApp* app = mouseTarget();
    // A drag whose press was dropped would stroke from wherever the last delivered one was.
    kit.pressDelivered = app != nullptr;
    if (app != nullptr) {
        app->mouseX = x;
        app->mouseY = y;
        app->mousePressed(x, y, button);
    }
}

void mouseReleased(int x, int y, int button) {
    if (isScroll(button)) {
        return;
    }
    ofKit().lastButton = button;
    if (ofBaseApp* app = mouseTarget()) {
        app->mouseX = x;
        app->mouseY = y;
        app->mouseReleased(x, y, button);
        app->mouseReleased();
    }
}

void mouseDragged(int x, int y) {
    if (!ofKit().pressDelivered) {
        return;
    }
    if (ofBaseApp* app = mouseTarget()) {
        app->mouseX = x;
        app->mouseY = y;
        app->mouseDragged(x, y, ofKit().lastButton);
    }
}

void mouseMoved(int x, int y) {
    if (ofBaseApp* app = mouseTarget()) {
        app->mouseX = x;
        app->mouseY = y;
        app->mouseMoved(x, y);
    }
}

void keyPressed(int key, int modifiers) {
    ofState& kit = ofKit();
    if (!kit.app || kit.ending) {
        return;
    }
    kit.app->keyPressed(key);
    // The window system turns Ctrl+[ (and Ctrl+3, on many layouts) into the Esc character
    // too; only the Esc key itself ends the run.
    if (key == OF_KEY_ESC && (modifiers & OF_KEY_MOD_CTRL) == 0) {
        ofLog(OF_LOG_VERBOSE, "GLUT OF app is being terminated!");
        endRun(0);
    }
}

void keyReleased(int key) {
    ofState& kit = ofKit();
    if (kit.app && !kit.ending) {
        kit.app->keyReleased(key);
    }
}

void windowClosed() {
    if (ofKit().ending) {
        return;
    }
    ofLog(OF_LOG_VERBOSE, "GLUT OF app is being terminated!");
    endRun(0);
}

void windowDestroyed() {
    ofState& kit = ofKit();
    if (kit.ending) {
        return;
    }
    kit.endingForDestroyedWindow = true;
    windowClosed();
}

void windowSystemFailed(const std::string& why) {
    ofState& kit = ofKit();
    // A window destroyed as its display goes away: the display's end is what happened, and
    // the run fails, though it was already ending as after a close.
    const bool lostWhileEndingForDestroy = kit.ending && kit.endingForDestroyedWindow;
    kit.endingForDestroyedWindow = false;
    if (!kit.ending || lostWhileEndingForDestroy) {
        std::fprintf(stderr, "%s\n", why.c_str());
        kit.exitStatus = 1;
    }
    if (!kit.ending) {
        kit.ending = true;
        // The app ends as on any other way out; if its own teardown touches the lost
        // connection, this is called again and goes straight on below.
        endApp();
    }
    endProcess(kit.exitStatus != 0 ? kit.exitStatus : 1);
}

void endRun(int status) {
    ofState& kit = ofKit();
    kit.ending = true;
    kit.exitStatus = status;
    endApp();
    endProcess(status);
}

void endApp() {
    ofState& kit = ofKit();
    // Moved out first, so an exit() that ends the process cannot run this twice.
    std::unique_ptr<ofBaseApp> app = std::move(kit.app);
    if (app) {
        app->exit();
    }
}

bool ending() {
    return ofKit().ending;
}

void windowReleased(ofAppBaseWindow* window) {
    ofState& kit = ofKit();
    if (kit.window != window) {
        return;
    }
    endApp();
    kit.window = nullptr;
    kit.frameShown = false;
    kit.pressDelivered = false;
    kit.width = kit.height = 0;
}

} // namespace ofCore
