#pragma once

// Support for tests that run a real program in a real X window: start it, find its
// window, drive it with real input, and collect how it ended.

#include "child_process.h"

#include <string>
#include <vector>

// Xlib stays out of this header: its macros (None, Bool) clash with GoogleTest.
struct _XDisplay;
using XWindow = unsigned long;

// True when an X display is there; otherwise a test skips, or fails when the test
// command asked for a display with SKETCH_REQUIRE_DISPLAY=1.
bool haveDisplay(std::string& why);

// A connection of the test's own to the X server.
class XConnection {
  public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    bool connected() const { return dpy != nullptr; }
    XConnection& operator=(const XConnection&) = delete;

    // The first viewable top-level window that is not one of those seen at start.
    XWindow waitForNewWindow(double seconds);
    std::string windowName(XWindow w);
    void windowSize(XWindow w, int& width, int& height);
    // The default screen's size in pixels.
    void screenSize(int& width, int& height);
    // What a window manager's close button sends: a WM_DELETE_WINDOW client message.
    void sendDeleteWindow(XWindow w);
    // The screen's pixels in the rectangle, as RGBA with alpha 255, via ImageMagick.
    bool screenshot(int x, int y, int w, int h, std::vector<unsigned char>& rgba);

  private:
    _XDisplay* dpy = nullptr;
    std::vector<XWindow> initial;
};

// Runs an X tool (xdotool, import) through the shell, its output discarded; true when it
// exited 0 within a minute.
bool runTool(const std::string& command);
