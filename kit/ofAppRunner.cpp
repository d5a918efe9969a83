#include "ofAppRunner.h"

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"
#include "ofCore.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofState.h"

#include <csignal>
#include <cstdlib>

void ofSetupOpenGL(ofAppBaseWindow* window, int w, int h, int mode) {
    ofState& kit = ofKit();
    kit.window = nullptr;
    kit.frameShown = false;
    kit.setupFailed = true;
    // Before the first connection to a window system: a write to a connection the server has
    // closed, or to a closed output pipe, must fail as a write and not kill the process
    // without a word. A lost connection then ends the run with its own line. This is for the
    // whole process, and programs it starts inherit it (an ignored signal stays ignored
    // across exec): one that relies on SIGPIPE to stop writing to a closed pipe must set it
    // back to SIG_DFL in the child before the exec.
    std::signal(SIGPIPE, SIG_IGN);
    if (window == nullptr) {
        ofLog(OF_LOG_FATAL_ERROR, "ofSetupOpenGL needs a window");
        return;
    }
    // Set before the backend runs: it reports its first size while it sets up.
    kit.window = window;
    if (!window->setupOpenGL(w, h, mode)) {
        // No context: nothing may draw through this window.
        kit.window = nullptr;
        kit.width = kit.height = 0;
        ofLog(OF_LOG_FATAL_ERROR, "ofSetupOpenGL could not open a window with an OpenGL context");
        return;
    }
    kit.setupFailed = false;
    ofCore::contextReady();
    ofDisableAlphaBlending();
    ofBackground(200, 200, 200);
    ofSetColor(255, 255, 255, 255);
}

void ofRunApp(ofBaseApp* app) {
    ofState& kit = ofKit();
    if (app == nullptr || kit.window == nullptr) {
        // A failed ofSetupOpenGL has said why already; a run that cannot start is a failure,
        // and ends as every run does.
        if (!kit.setupFailed) {
            ofLog(OF_LOG_FATAL_ERROR, "ofRunApp needs an app and a window from ofSetupOpenGL");
        }
        delete app;
        ofCore::endRun(1);
    }
    if (!kit.exitCallbackRegistered) {
        std::atexit(ofExitCallback);
        kit.exitCallbackRegistered = true;
    }
    ofCore::startApp(app);
    kit.window->runAppViaInfiniteLoop();
}

int ofGetWidth() {
    return ofKit().width;
}

int ofGetHeight() {
    return ofKit().height;
}

int ofGetScreenWidth() {
    const ofAppBaseWindow* window = ofKit().window;
    return window != nullptr ? window->getScreenWidth() : 0;
}

int ofGetScreenHeight() {
    const ofAppBaseWindow* window = ofKit().window;
    return window != nullptr ? window->getScreenHeight() : 0;
}

void ofSetVerticalSync(bool enabled) {
    ofState& kit = ofKit();
    kit.verticalSync = enabled;
    if (kit.window != nullptr) {
        kit.window->setVerticalSync(enabled);
    }
}

void exitApp() {
    ofCore::endRun(0);
}

void ofExitCallback() {
    ofCore::endApp();
}
