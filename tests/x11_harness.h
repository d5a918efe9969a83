#pragma once

// Support for tests that run a real program in a real X window: start it, find its
// window, drive it with real input, and collect how it ended.

#include "child_process.h"

#include <string>
#include <vector>

// Xlib stays out of this header: its macros (None, Bool) clash with GoogleTest.
struct _XDisplay;
using XWindow = unsigned long;

// True when an X display is there; otherwise why not. Tests ask through displayOrSkip
// (display_or_skip.h), which skips or fails them.
bool haveDisplay(std::string& why);

// A connection of the test's own to the X server.
class XConnection {
  public:
    // To the display DISPLAY names, or to the one given (":N").
    XConnection();
    explicit XConnection(const std::string& displayName);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    bool connected() const { return dpy != nullptr; }
    XConnection& operator=(const XConnection&) = delete;

    // The first viewable top-level window that is not one of those seen at start.
    XWindow waitForNewWindow(double seconds);
    std::string windowName(XWindow w);
    // WM_CLASS as "name/class", waiting for it a few seconds: freeglut maps its window before
    // the kit can name its class. Empty when the window has none by then.
    std::string windowClass(XWindow w);
    // A CARDINAL property of format 32, one value per unsigned long, waiting for it a few
    // seconds as windowClass does. Empty when the window has none by then.
    std::vector<unsigned long> cardinalProperty(XWindow w, const std::string& property);
    // Whether the window has the property at all, of any type.
    bool hasProperty(XWindow w, const std::string& property);
    void windowSize(XWindow w, int& width, int& height);
    // The default screen's size in pixels as the server has it now (Xlib's own figure is
    // the one from connection time).
    void screenSize(int& width, int& height);
    // What another client can do behind the program's back: resize its window, no waiting.
    void resizeWindow(XWindow w, int width, int height);
    // The largest size the window's WM_NORMAL_HINTS allow; false when they set none.
    bool maxSizeHint(XWindow w, int& width, int& height);
    // Xlib's text for an X error code, as XGetErrorText gives it.
    std::string errorText(int code);
    // One pixel of the screen, read straight from the server: cheaper than a screenshot
    // where many programs are watched at once. False when it cannot be read.
    bool rootPixel(int x, int y, unsigned char rgb[3]);
    // Waits until the canvas's grey shows near the screen's corner: a window at (0, 0) has
    // its first frame on screen.
    bool waitForFirstFrame(double seconds);
    // What a window manager's close button sends: a WM_DELETE_WINDOW client message.
    void sendDeleteWindow(XWindow w);
    // What another client can do to a window: destroy it, or kill the client that made it.
    void destroyWindow(XWindow w);
    void killClientOf(XWindow w);
    // The screen's pixels in the rectangle, as RGBA with alpha 255, via ImageMagick.
    bool screenshot(int x, int y, int w, int h, std::vector<unsigned char>& rgba);
    // Screenshots of the top-left w x h until one equals expected or the time is up; the
    // last one is left in shot, for the caller to compare and report.
    bool waitForPicture(int w, int h, const std::vector<unsigned char>& expected, double seconds,
                        std::vector<unsigned char>& shot);

  private:
    std::string name;
    _XDisplay* dpy = nullptr;
    std::vector<XWindow> initial;
};

// An X server of a test's own, for what must not happen to the shared one (being killed, a
// reset when its last client leaves, no GLX, refusing clients). Xvfb with its defaults but
// no reset when its last client leaves (-reset among the options brings it back), plus the
// given options; it tells its display number once it accepts connections.
class XvfbServer {
  public:
    explicit XvfbServer(const std::vector<std::string>& options = {},
                        const std::string& screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return name; }
    // Ends it at once, as a crash would.
    void kill();

  private:
    ChildProcess server;
    std::string name;
};

// Runs an X tool (xdotool, import) through the shell, its output discarded; true when it
// exited 0 within a minute.
bool runTool(const std::string& command);
