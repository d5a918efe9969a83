#pragma once

#include "ofAppBaseWindow.h"

// The desktop backend: a window and GL context through freeglut, and its event loop.
class ofAppGlutWindow : public ofAppBaseWindow {
  public:
    ofAppGlutWindow() = default;

    void setupOpenGL(int w, int h, int mode) override;
    void runAppViaInfiniteLoop() override;
    void requestRedraw() override;
    void swapBuffers() override;
    void setVerticalSync(bool enabled) override;
    int getScreenWidth() const override;
    int getScreenHeight() const override;
};
