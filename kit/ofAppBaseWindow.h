#pragma once

#include "ofFrameClock.h"

#include <cstdint>

// What a window backend provides. Backends create the context, swap and report input and
// window events to ofCore; they never call the app themselves, and the frame loop is the
// core's.
class ofAppBaseWindow {
  public:
    ofAppBaseWindow() = default;
    ofAppBaseWindow(const ofAppBaseWindow&) = delete;
    ofAppBaseWindow& operator=(const ofAppBaseWindow&) = delete;
    virtual ~ofAppBaseWindow() = default;

    // Opens a w x h window (mode 0: a plain window, 1: full screen) with its context current.
    // False when there is no window or no context; a backend may also end the process with a
    // line on standard error where nothing else can be done.
    virtual bool setupOpenGL(int w, int h, int mode) = 0;
    // Runs the core's frame loop; a backend that is driven from outside returns at once.
    virtual void runAppViaInfiniteLoop() = 0;
    // Reports to ofCore every input and window event that has arrived, without waiting.
    virtual void pollEvents() {}
    // Sleeps until the window system has something to report.
    virtual void waitEvents() {}
    virtual void swapBuffers() = 0;
    virtual void setVerticalSync(bool enabled) = 0;
    // The size of the drawable the driver will draw into, as the window system has it now.
    virtual void getDrawableSize(int& w, int& h) = 0;
    // The display's refresh rate in Hz; 0 where the window system does not say.
    virtual double getRefreshRate() const = 0;
    // What the driver itself tells of the display's retrace, where it tells it: the rate in Hz
    // (0: it tells none), and the time of the latest retrace on the monotonic clock.
    virtual double getDriverRefreshRate() { return 0.0; }
    virtual bool getLatestRetrace(std::int64_t& /*ns*/) { return false; }
    // The clock the frame loop reads and sleeps on; null for the monotonic clock. A backend
    // driven from outside gives one that never sleeps, so that its frames are deterministic.
    virtual ofFrameClock::Clock* getFrameClock() { return nullptr; }
    // The size of the screen the window is on; 0 where there is none.
    virtual int getScreenWidth() const = 0;
    virtual int getScreenHeight() const = 0;
};
