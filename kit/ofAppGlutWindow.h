#pragma once

#include "ofAppBaseWindow.h"

// The desktop backend: a window and GL context through freeglut, and its event loop.
class ofAppGlutWindow : public ofAppBaseWindow {
  public:
    ofAppGlutWindow() = default;

    // Ends the process with one line on standard error and status 1 when the display
    // cannot be reached, refuses the connection or has no OpenGL.
    bool setupOpenGL(int w, int h, int mode) override;
    void runAppViaInfiniteLoop() override;
    void requestRedraw() override;
    void swapBuffers() override;
    void setVerticalSync(bool enabled) override;
    bool pacesItself() const override { return swapControl; }
    double getRefreshRate() const override { return refreshRate; }
    int getScreenWidth() const override;
    int getScreenHeight() const override;

  private:
    bool swapControl = false;
    double refreshRate = 0.0;
};
