#include "ofCore.h"

#include "ofAppBaseWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofState.h"

#include <GL/gl.h>

namespace {

// Mouse input reaches the app only once it has a frame on screen.
ofBaseApp* mouseTarget() {
    ofState& kit = ofKit();
    return kit.frameShown ? kit.app.get() : nullptr;
}

} // namespace

ofState& ofKit() {
    static ofState state;
    return state;
}

namespace ofCore {

void windowResized(int w, int h) {
    ofState& kit = ofKit();
    kit.width = w;
    kit.height = h;
    if (kit.app) {
        kit.app->windowResized(w, h);
    }
}

void idle() {
    ofState& kit = ofKit();
    if (!kit.app) {
        return;
    }
    kit.app->update();
    if (kit.window != nullptr) {
        kit.window->requestRedraw();
    }
}

void display() {
    ofState& kit = ofKit();
    if (kit.window == nullptr) {
        return;
    }
    glViewport(0, 0, kit.width, kit.height);
    const float* bg = kit.background;
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ofSetupScreen();
    if (kit.app) {
        kit.app->draw();
    }
    kit.window->swapBuffers();
    kit.frameShown = true;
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
    if (kit.app) {
        kit.app->keyPressed(key);
    }
    if (key == OF_KEY_ESC) {
        ofLog(OF_LOG_VERBOSE, "GLUT OF app is being terminated!");
        exitApp();
    }
}

void keyReleased(int key) {
    ofState& kit = ofKit();
    if (kit.app) {
        kit.app->keyReleased(key);
    }
}

void windowClosed() {
    ofLog(OF_LOG_VERBOSE, "GLUT OF app is being terminated!");
    exitApp();
}

bool frameShown() {
    return ofKit().frameShown;
}

void windowDestroyed(ofAppBaseWindow* window) {
    ofState& kit = ofKit();
    if (kit.window != window) {
        return;
    }
    ofExitCallback();
    kit.window = nullptr;
    kit.frameShown = false;
    kit.width = kit.height = 0;
}

} // namespace ofCore
