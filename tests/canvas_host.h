#pragma once

#include "ofAppEglWindow.h"

// What every canvas test runs on: a current GL context (an offscreen window), the sketch's
// grey as the host's background, and the GL modelview matrix back at the identity.
class CanvasHost {
  public:
    static constexpr int grey = 90;

    // False when no GL context could be had.
    bool start();
    ofAppEglWindow window;
};

// Pops every pushed GL modelview matrix and loads the identity.
void resetGlMatrix();
