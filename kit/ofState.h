#pragma once

#include "ofLog.h"

#include <memory>

class ofAppBaseWindow;
class ofBaseApp;

// The kit's one state object. Internal: only the kit's own sources include this.
struct ofState {
    ofAppBaseWindow* window = nullptr;
    std::unique_ptr<ofBaseApp> app;
    bool exitCallbackRegistered = false;

    int width = 0;
    int height = 0;
    bool frameShown = false;
    int lastButton = 0;

    float background[4] = {200.0f / 255.0f, 200.0f / 255.0f, 200.0f / 255.0f, 1.0f};
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    bool useArbTex = true;
    ofLogLevel logLevel = OF_LOG_WARNING;
};

ofState& ofKit();
