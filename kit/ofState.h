#pragma once

#include "ofFrameClock.h"
#include "ofLog.h"

#include <memory>

class ofAppBaseWindow;
class ofBaseApp;

// The kit's one state object. Internal: only the kit's own sources include this.
struct ofState {
    ofAppBaseWindow* window = nullptr;
    std::unique_ptr<ofBaseApp> app;
    bool exitCallbackRegistered = false;
    // The last ofSetupOpenGL failed and said so.
    bool setupFailed = false;
    bool ending = false;
    // The run is ending because another client destroyed the window (status 0 so far).
    bool endingForDestroyedWindow = false;
    int exitStatus = 0;

    int width = 0;
    int height = 0;
    bool frameShown = false;
    int lastButton = 0;
    // A press reached the app since the last one that was dropped: drags may follow it.
    bool pressDelivered = false;
    // The window system shows the window: mapped and not wholly covered.
    bool viewable = true;

    // The largest drawable the context can render; 0 until a context is ready.
    int maxDrawWidth = 0;
    int maxDrawHeight = 0;
    // A window size at which the context ran out of memory; not drawn again until it changes.
    int failedWidth = 0;
    int failedHeight = 0;
    // Set while frames are skipped for size, so the error is logged once per episode.
    bool notDrawing = false;

    bool verticalSync = false;
    ofFrameClock clock;

    float background[4] = {200.0f / 255.0f, 200.0f / 255.0f, 200.0f / 255.0f, 1.0f};
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    bool useArbTex = true;
    ofLogLevel logLevel = OF_LOG_WARNING;
};

ofState& ofKit();

// Drops the GL errors that earlier calls left, so that the next glGetError reports only what
// follows. Bounded: a lost context may keep reporting.
void ofClearGlErrors();
