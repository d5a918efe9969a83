#include "ofAppRunner.h"

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofState.h"

#include <cstdlib>

void ofSetupOpenGL(ofAppBaseWindow* window, int w, int h, int mode) {
    ofState& kit = ofKit();
    if (window == nullptr) {
        ofLog(OF_LOG_FATAL_ERROR, "ofSetupOpenGL needs a window");
        return;
    }
    kit.window = window;
    kit.frameShown = false;
    window->setupOpenGL(w, h, mode);
    ofDisableAlphaBlending();
    ofBackground(200, 200, 200);
    ofSetColor(255, 255, 255, 255);
}

void ofRunApp(ofBaseApp* app) {
    ofState& kit = ofKit();
    if (app == nullptr || kit.window == nullptr) {
        ofLog(OF_LOG_FATAL_ERROR, "ofRunApp needs an app and a window from ofSetupOpenGL");
        delete app;
        return;
    }
    if (kit.app) {
        // One app at a time: end the old one properly before the new one starts.
        ofExitCallback();
    }
    kit.app.reset(app);
    if (!kit.exitCallbackRegistered) {
        std::atexit(ofExitCallback);
        kit.exitCallbackRegistered = true;
    }
    app->setup();
    app->update();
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
    if (ofAppBaseWindow* window = ofKit().window) {
        window->setVerticalSync(enabled);
    }
}

void exitApp() {
    std::exit(0);
}

void ofExitCallback() {
    ofState& kit = ofKit();
    // Moved out first, so an exit() that ends the process cannot run this twice.
    std::unique_ptr<ofBaseApp> app = std::move(kit.app);
    if (app) {
        app->exit();
    }
}
