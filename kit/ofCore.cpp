#include "ofCore.h"

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofState.h"

#include <GL/gl.h>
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

// Whether a frame may be drawn at the window's size. A drawable beyond the context's limits
// makes the driver fail to resize its buffers, and a swap then reads past them; so such
// frames are neither drawn nor swapped until the window fits again.
bool sizeDrawable() {
    ofState& kit = ofKit();
    const bool tooLarge = (kit.maxDrawWidth > 0 && kit.width > kit.maxDrawWidth) ||
                          (kit.maxDrawHeight > 0 && kit.height > kit.maxDrawHeight);
    const bool failedBefore =
        kit.failedWidth > 0 && kit.width == kit.failedWidth && kit.height == kit.failedHeight;
    if (!tooLarge && !failedBefore) {
        kit.notDrawing = false;
        return true;
    }
    if (!kit.notDrawing) {
        kit.notDrawing = true;
        if (tooLarge) {
            ofLog(OF_LOG_ERROR, "window of " + sizeText(kit.width, kit.height) +
                                    " is larger than OpenGL can draw (" +
                                    sizeText(kit.maxDrawWidth, kit.maxDrawHeight) +
                                    "): not drawing until it is smaller");
        } else {
            ofLog(OF_LOG_ERROR, "OpenGL ran out of memory for a window of " +
                                    sizeText(kit.width, kit.height) +
                                    ": not drawing until its size changes");
        }
    }
    return false;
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
    kit.drawnWidth = kit.drawnHeight = 0;
    kit.notDrawing = false;
    kit.frameShown = false;
    kit.redrawPending = false;
    kit.pacer.setRate(kit.window != nullptr ? kit.window->getRefreshRate() : 0.0);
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

void idle() {
    ofState& kit = ofKit();
    if (!kit.app || kit.ending) {
        return;
    }
    // No redraw since the last turn: the window is not shown, so no swap paces the loop, and
    // without this each turn would convert and upload as fast as the CPU allows.
    if (kit.redrawPending) {
        kit.pacer.waitForNextTick();
    }
    kit.app->update();
    if (kit.window != nullptr) {
        kit.redrawPending = true;
        kit.window->requestRedraw();
    }
}

void display() {
    ofState& kit = ofKit();
    kit.redrawPending = false;
    if (kit.window == nullptr || kit.ending || !sizeDrawable()) {
        return;
    }
    // The driver grows its buffers at the first frame of a new size; only then can it run out
    // of memory for them. Earlier errors are the app's, and are not taken for that.
    const bool newSize = kit.width != kit.drawnWidth || kit.height != kit.drawnHeight;
    if (newSize) {
        ofClearGlErrors();
    }
    glViewport(0, 0, kit.width, kit.height);
    const float* bg = kit.background;
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (newSize && glGetError() == GL_OUT_OF_MEMORY) {
        // Do not swap buffers the driver has not got.
        kit.failedWidth = kit.width;
        kit.failedHeight = kit.height;
        sizeDrawable();
        return;
    }
    kit.drawnWidth = kit.width;
    kit.drawnHeight = kit.height;
    ofSetupScreen();
    if (kit.app) {
        kit.app->draw();
    }
    kit.window->swapBuffers();
    kit.frameShown = true;
    // Vertical sync was asked for but the window system cannot give it: hold the loop to the
    // display's rate here instead, as a swap that waits for the retrace would.
    if (kit.verticalSync && !kit.window->pacesItself()) {
        kit.pacer.waitForNextTick();
    }
}

void mousePressed(int x, int y, int button) {
    ofKit().lastButton = button;
    if (ofBaseApp* app = mouseTarget()) {
        app->mouseX = x;
        app->mouseY = y;
        app->mousePressed(x, y, button);
    }
}

void mouseReleased(int x, int y, int button) {
    ofKit().lastButton = button;
    if (ofBaseApp* app = mouseTarget()) {
        app->mouseX = x;
        app->mouseY = y;
        app->mouseReleased(x, y, button);
        app->mouseReleased();
    }
}

void mouseDragged(int x, int y) {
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

void keyPressed(int key) {
    ofState& kit = ofKit();
    if (!kit.app || kit.ending) {
        return;
    }
    kit.app->keyPressed(key);
    if (key == OF_KEY_ESC) {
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
    windowClosed();
}

void windowSystemLost(const std::string& why) {
    ofState& kit = ofKit();
    if (!kit.ending) {
        std::fprintf(stderr, "%s\n", why.c_str());
        kit.ending = true;
        kit.exitStatus = 1;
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
    kit.redrawPending = false;
    kit.width = kit.height = 0;
}

} // namespace ofCore
