#pragma once

// What a window backend provides. Backends create the context, swap and report
// input to ofCore; they never call the app themselves.
class ofAppBaseWindow {
  public:
    ofAppBaseWindow() = default;
    ofAppBaseWindow(const ofAppBaseWindow&) = delete;
    ofAppBaseWindow& operator=(const ofAppBaseWindow&) = delete;
    virtual ~ofAppBaseWindow() = default;

    // Opens a w x h window (mode 0: a plain window, 1: full screen) with its context current.
    virtual void setupOpenGL(int w, int h, int mode) = 0;
    // Runs the event loop; a backend that is driven from outside returns at once.
    virtual void runAppViaInfiniteLoop() = 0;
    virtual void requestRedraw() = 0;
    virtual void swapBuffers() = 0;
    virtual void setVerticalSync(bool enabled) = 0;
    // The size of the screen the window is on; 0 where there is none.
    virtual int getScreenWidth() const = 0;
    virtual int getScreenHeight() const = 0;
};
