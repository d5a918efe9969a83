#pragma once

// Support for tests that run a real program in a real X window: start it, find its
// window, drive it with real input, and collect how it ended.

#include <string>
#include <sys/types.h>
#include <vector>

// Xlib stays out of this header: its macros (None, Bool) clash with GoogleTest.
struct _XDisplay;
using XWindow = unsigned long;

// True when an X display is there; otherwise a test skips, or fails when the test
// command asked for a display with SKETCH_REQUIRE_DISPLAY=1.
bool haveDisplay(std::string& why);

// A program started with its standard output and error going to files of its own.
class ChildProcess {
  public:
    // environment: NAME=value entries that replace or add to the test's own.
    explicit ChildProcess(const std::string& path,
                          const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return id; }
    // Exit status, or -1 when it did not end in time (it is then killed), -2 when it was
    // killed by a signal.
    int waitForExit(double seconds);
    bool running();
    std::string stdoutText() const;
    std::string stderrText() const;
    // Waits until standard error holds the line.
    bool waitForStderrLine(const std::string& line, double seconds) const;

  private:
    pid_t id = -1;
    bool reaped = false;
    std::string outPath;
    std::string errPath;
};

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
    // What a window manager's close button sends: a WM_DELETE_WINDOW client message.
    void sendDeleteWindow(XWindow w);
    // The screen's pixels in the rectangle, as RGBA with alpha 255, via ImageMagick.
    bool screenshot(int x, int y, int w, int h, std::vector<unsigned char>& rgba);

  private:
    _XDisplay* dpy = nullptr;
    std::vector<XWindow> initial;
};

// Runs an X tool (xdotool, import); true when it exited 0.
bool runTool(const std::string& command);
