// freeglut backend: creates the window and context, swaps, and reports input and window
// events to ofCore.
#include "ofAppGlutWindow.h"

#include "ofConstants.h"
#include "ofCore.h"
#include "ofUtils.h"
#include "x11_sync_control.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A connection of the kit's own, opened before freeglut's and kept for the whole run. A
// server with its default reset restarts when its last client leaves, and a connection
// made while it does is dropped: had this one been closed before freeglut connected, the
// program would fail to start on a fresh server now and then. It also watches the window,
// so that a window destroyed by another client is noticed.
Display* watcher = nullptr;
Window window = 0;
std::string displayName;
bool windowGone = false;
// An X error the kit cannot go on from, kept until the loop can end the run: the error
// handler runs inside Xlib, where the app's teardown must not.
std::string failure;

// What the watcher has heard of the window and the screen.
bool mapped = true;
bool fullyCovered = false;
int randrEventBase = -1;
int screenWidth = 0;
int screenHeight = 0;
double refreshRate = 0.0;
// The window's drawing area: a child window that fills it, and that only the kit resizes.
// The driver sizes its buffers by asking the server for its drawable's size, a moment after
// the kit has checked it; were the drawable the window itself, another client could resize
// it in between to a size the driver cannot hold, leaving it with buffers it could not make,
// and the next swap would abort the program. The child keeps its last size while the window
// is too large to draw.
int topWindow = 0;
int drawWindow = 0;
Window drawable = 0;
Display* glutDisplay = nullptr;
GlxSyncControl syncControl;
int maxDrawWidth = 0;
int maxDrawHeight = 0;

// The rectangle of each lit display output, with its refresh rate (0 where the server does
// not say). Kept from RandR's last report, so a window that moves needs no new query.
struct Output {
    int x, y, w, h;
    double hz;
};
std::vector<Output> outputs;
double screenRate = 0.0;

[[noreturn]] void cannotStart(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(1);
}

std::string quoted(const char* name) {
    return std::string("\"") + name + "\"";
}

// libxcb writes a server's reason for refusing a connection straight to standard error,
// without a newline. It is caught here so that the user reads one line that says what it is.
Display* openDisplayCatchingRefusal(std::string& refusal) {
    std::FILE* caught = std::tmpfile();
    const int saved = caught != nullptr ? dup(STDERR_FILENO) : -1;
    if (saved >= 0) {
        std::fflush(stderr);
        dup2(fileno(caught), STDERR_FILENO);
    }
    Display* display = XOpenDisplay(nullptr);
    if (saved >= 0) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        char text[512] = {};
        std::rewind(caught);
        const size_t length = std::fread(text, 1, sizeof text - 1, caught);
        refusal.assign(text, length);
        while (!refusal.empty() && (refusal.back() == '\n' || refusal.back() == ' ')) {
            refusal.pop_back();
        }
    }
    if (caught != nullptr) {
        std::fclose(caught);
    }
    return display;
}

// freeglut ends the process with its own message when it cannot reach a display; the
// display is opened and checked here first, so that each failure says plainly what it is.
Display* openDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        cannotStart("cannot open the X display (DISPLAY is not set): run this on a desktop, or "
                    "under xvfb-run");
    }
    std::string refusal;
    Display* display = openDisplayCatchingRefusal(refusal);
    if (display == nullptr && !refusal.empty()) {
        cannotStart("the X display " + quoted(name) + " refused the connection (" + refusal +
                    "): check XAUTHORITY, or run this as the desktop's user");
    }
    if (display == nullptr) {
        cannotStart("cannot open the X display " + quoted(name) +
                    ": run this on a desktop, or under xvfb-run");
    }
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        cannotStart("the X display " + quoted(name) +
                    " has no OpenGL support (its server lacks the GLX extension)");
    }
    return display;
}

// freeglut's fatal errors (no suitable visual, no context) end the process; one line first.
void onGlutError(const char* format, va_list args) {
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    cannotStart("cannot open an OpenGL window on the X display " + quoted(displayName.c_str()) +
                ": " + text);
}

// The connection is gone (server ended, or the client killed): Xlib's default would print
// its own lines and exit from inside whatever was running.
int onConnectionLost(Display*) {
    ofCore::windowSystemFailed("lost the connection to the X display " +
                               quoted(displayName.c_str()));
}

// Errors about the window once it is gone (another client destroyed it, or it goes while
// the run ends) are expected: the run ends as after a close. Any other error means a request
// of the program's failed, and it cannot know what state it is in: the run ends with a line.
int onProtocolError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = (error->resourceid == window || error->resourceid == drawable) &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (aboutWindow || windowGone || ofCore::ending()) {
        windowGone = windowGone || aboutWindow;
        return 0;
    }
    if (failure.empty()) {
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        failure = "the X display " + quoted(displayName.c_str()) +
                  " sent an error the program cannot go on from: " + text + " (request " +
                  std::to_string(error->request_code) + "." + std::to_string(error->minor_code) +
                  ")";
    }
    return 0;
}

void watchWindow() {
    window = glXGetCurrentDrawable();
    XSelectInput(watcher, window, StructureNotifyMask | VisibilityChangeMask);
    XSetErrorHandler(onProtocolError);
    XSetIOErrorHandler(onConnectionLost);
}

// A mode's refresh rate; 0 where the server gives no timings (Xvfb's modes have none).
double modeRate(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) {
        return 0.0;
    }
    double lines = static_cast<double>(mode.vTotal);
    if ((mode.modeFlags & RR_DoubleScan) != 0) {
        lines *= 2.0;
    }
    if ((mode.modeFlags & RR_Interlace) != 0) {
        lines /= 2.0;
    }
    return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

// Reads the screen's size and each output's rectangle and rate, as RandR has them now.
void readScreen() {
    const int screen = DefaultScreen(watcher);
    screenWidth = DisplayWidth(watcher, screen);
    screenHeight = DisplayHeight(watcher, screen);
    outputs.clear();
    screenRate = 0.0;
    if (randrEventBase < 0) {
        return;
    }
    const Window root = RootWindow(watcher, screen);
    int major = 0;
    int minor = 0;
    XRRQueryVersion(watcher, &major, &minor);
    if (major > 1 || (major == 1 && minor >= 2)) {
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(watcher, root)) {
            for (int c = 0; c < res->ncrtc; ++c) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(watcher, res, res->crtcs[c]);
                if (crtc == nullptr) {
                    continue;
                }
                if (crtc->mode != 0) {
                    double hz = 0.0;
                    for (int m = 0; m < res->nmode; ++m) {
                        if (res->modes[m].id == crtc->mode) {
                            hz = modeRate(res->modes[m]);
                        }
                    }
                    outputs.push_back({crtc->x, crtc->y, static_cast<int>(crtc->width),
                                       static_cast<int>(crtc->height), hz});
                }
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(res);
        }
    }
    // The whole screen's rate, in whole Hz, only where no output says more: on real hardware
    // this older query probes the outputs, which takes time.
    bool outputsSay = false;
    for (const Output& output : outputs) {
        outputsSay = outputsSay || output.hz > 0.0;
    }
    if (outputsSay) {
        return;
    }
    if (XRRScreenConfiguration* config = XRRGetScreenInfo(watcher, root)) {
        screenRate = XRRConfigCurrentRate(config);
        XRRFreeScreenConfigInfo(config);
    }
}

// The rate of the output under the window's centre; the screen's where none says.
void followRefreshRate() {
    int x = 0;
    int y = 0;
    Window child = 0;
    XWindowAttributes attributes{};
    double hz = screenRate;
    if (XGetWindowAttributes(watcher, window, &attributes) != 0 &&
        XTranslateCoordinates(watcher, window, RootWindow(watcher, DefaultScreen(watcher)),
                              attributes.width / 2, attributes.height / 2, &x, &y, &child)) {
        for (const Output& output : outputs) {
            const bool under = x >= output.x && x < output.x + output.w && y >= output.y &&
                               y < output.y + output.h;
            if (under && output.hz > 0.0) {
                hz = output.hz;
                break;
            }
        }
    }
    if (hz != refreshRate) {
        refreshRate = hz;
        ofCore::refreshRateChanged(hz);
    }
}

void watchScreen() {
    int errorBase = 0;
    if (XRRQueryExtension(watcher, &randrEventBase, &errorBase)) {
        XRRSelectInput(watcher, RootWindow(watcher, DefaultScreen(watcher)),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
    } else {
        randrEventBase = -1;
    }
    readScreen();
}

void reportVisibility() {
    ofCore::windowVisibility(mapped && !fullyCovered);
}

// What the watcher has heard since the last turn: the window destroyed from outside, shown
// or hidden, moved; the screen or its outputs changed.
void readWatcherEvents() {
    bool screenChanged = false;
    bool moved = false;
    while (!windowGone && XPending(watcher) > 0) {
        XEvent event;
        XNextEvent(watcher, &event);
        if (randrEventBase >= 0 && (event.type == randrEventBase + RRScreenChangeNotify ||
                                    event.type == randrEventBase + RRNotify)) {
            // Keeps Xlib's idea of the screen's size up to date.
            XRRUpdateConfiguration(&event);
            screenChanged = true;
            continue;
        }
        switch (event.type) {
        case DestroyNotify:
            windowGone = event.xdestroywindow.window == window;
            break;
        case MapNotify:
            mapped = true;
            reportVisibility();
            break;
        case UnmapNotify:
            mapped = false;
            reportVisibility();
            break;
        case VisibilityNotify:
            fullyCovered = event.xvisibility.state == VisibilityFullyObscured;
            reportVisibility();
            break;
        case ConfigureNotify:
            moved = true;
            break;
        default:
            break;
        }
    }
    if (windowGone) {
        return;
    }
    if (screenChanged) {
        readScreen();
    }
    if (screenChanged || moved) {
        followRefreshRate();
    }
}

// A killed connection destroys the window too; that is told apart by a round trip on
// freeglut's own connection, which then fails and takes the lost-connection path.
void endIfWindowGone() {
    if (windowGone) {
        XSync(glutDisplay, False);
        ofCore::windowDestroyed();
    }
}

void endIfFailed() {
    if (!failure.empty()) {
        ofCore::windowSystemFailed(failure);
    }
}

// Window managers keep a window within this, so that it never grows past what the driver
// can draw.
void limitWindowSize() {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    if (dims[0] <= 0 || dims[1] <= 0) {
        return;
    }
    maxDrawWidth = dims[0];
    maxDrawHeight = dims[1];
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) {
        return;
    }
    long supplied = 0;
    XGetWMNormalHints(watcher, window, hints, &supplied);
    hints->flags |= PMaxSize;
    hints->max_width = dims[0];
    hints->max_height = dims[1];
    XSetWMNormalHints(watcher, window, hints);
    XFree(hints);
}

// The icon the app handed over before the window was made (none: no icon).
const std::uint32_t* iconData = nullptr;
std::size_t iconCount = 0;

// A taskbar or dock names a window by its class; the title stays empty.
void nameWindowClass(const char* programName) {
    XClassHint hint;
    std::string name = programName;
    hint.res_name = name.data();
    hint.res_class = name.data();
    // freeglut has already mapped the window; desktops take a class set afterwards too.
    XSetClassHint(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &hint);
    // The app's icon as pixels, for task bars and switchers that take the window's. Xlib
    // takes format 32 items as longs.
    if (iconCount > 0) {
        const std::vector<unsigned long> property(iconData, iconData + iconCount);
        XChangeProperty(glXGetCurrentDisplay(), glXGetCurrentDrawable(),
                        XInternAtom(glXGetCurrentDisplay(), "_NET_WM_ICON", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(property.data()),
                        static_cast<int>(property.size()));
    }
    XFlush(glXGetCurrentDisplay());
}

// freeglut makes each window's context current to report its events; the app and the kit
// draw with the drawing area's.
void drawHere() {
    if (drawWindow != 0 && glutGetWindow() != drawWindow) {
        glutSetWindow(drawWindow);
    }
}

// The drawing area follows the window wherever the driver can draw it, and otherwise keeps
// its size. Asked on the driver's own connection, so that the driver's next look at the
// size comes after it.
void fitDrawingArea(int w, int h) {
    const bool fits = w > 0 && h > 0 && (maxDrawWidth <= 0 || w <= maxDrawWidth) &&
                      (maxDrawHeight <= 0 || h <= maxDrawHeight);
    if (fits && drawable != 0 && !windowGone) {
        XResizeWindow(glutDisplay, drawable, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
}

// The core's loop draws a frame every turn the window can show one, exposed or not.
void onDisplay() {}
void onReshape(int w, int h) {
    fitDrawingArea(w, h);
    ofCore::windowResized(w, h);
}
void onClose() {
    ofCore::windowClosed();
}

void onMouse(int button, int state, int x, int y) {
    drawHere();
    if (state == GLUT_DOWN) {
        ofCore::mousePressed(x, y, button);
    } else {
        ofCore::mouseReleased(x, y, button);
    }
}

void onMotion(int x, int y) {
    drawHere();
    ofCore::mouseDragged(x, y);
}
void onPassiveMotion(int x, int y) {
    drawHere();
    ofCore::mouseMoved(x, y);
}
int heldModifiers() {
    const int glut = glutGetModifiers();
    return ((glut & GLUT_ACTIVE_SHIFT) != 0 ? OF_KEY_MOD_SHIFT : 0) |
           ((glut & GLUT_ACTIVE_CTRL) != 0 ? OF_KEY_MOD_CTRL : 0) |
           ((glut & GLUT_ACTIVE_ALT) != 0 ? OF_KEY_MOD_ALT : 0);
}

void onKeyboard(unsigned char key, int, int) {
    drawHere();
    ofCore::keyPressed(key, heldModifiers());
}
void onKeyboardUp(unsigned char key, int, int) {
    drawHere();
    ofCore::keyReleased(key);
}
void onSpecial(int key, int, int) {
    drawHere();
    ofCore::keyPressed(key + OF_KEY_SPECIAL_OFFSET, heldModifiers());
}
void onSpecialUp(int key, int, int) {
    drawHere();
    ofCore::keyReleased(key + OF_KEY_SPECIAL_OFFSET);
}

} // namespace

void ofAppGlutWindow::setIcon(const std::uint32_t* data, std::size_t count) {
    iconData = data;
    iconCount = data != nullptr ? count : 0;
}

bool ofAppGlutWindow::setupOpenGL(int w, int h, int mode) {
    if (watcher == nullptr) {
        watcher = openDisplay();
        displayName = DisplayString(watcher);
    }
    int argc = 1;
    std::string name = program_invocation_short_name;
    char* argv[] = {name.data(), nullptr};
    glutInitErrorFunc(onGlutError);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowSize(w, h);
    topWindow = glutCreateWindow("");
    // Closing from the window manager must take the kit's exit path, with the context still
    // alive, so freeglut must not tear the window down on its own.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    if (glXGetCurrentContext() == nullptr) {
        return false;
    }
    glutDisplay = glXGetCurrentDisplay();
    syncControl.find(glutDisplay, DefaultScreen(glutDisplay));
    nameWindowClass(name.c_str());
    watchWindow();
    limitWindowSize();
    watchScreen();
    followRefreshRate();
    XFlush(watcher);
    if (mode == OF_FULLSCREEN) {
        glutFullScreen();
    }
    // From here on the drawing area's context is the current one, for the app and the kit.
    drawWindow = glutCreateSubWindow(topWindow, 0, 0, w, h);
    if (glXGetCurrentContext() == nullptr) {
        return false;
    }
    drawable = glXGetCurrentDrawable();
    ofCore::windowResized(w, h);
    return true;
}

void ofAppGlutWindow::runAppViaInfiniteLoop() {
    // Input reaches the drawing area, or the window around it where the area does not
    // reach, and keys the one with the focus: both report the same way.
    for (const int each : {topWindow, drawWindow}) {
        glutSetWindow(each);
        glutDisplayFunc(onDisplay);
        glutMouseFunc(onMouse);
        glutMotionFunc(onMotion);
        glutPassiveMotionFunc(onPassiveMotion);
        glutKeyboardFunc(onKeyboard);
        glutKeyboardUpFunc(onKeyboardUp);
        glutSpecialFunc(onSpecial);
        glutSpecialUpFunc(onSpecialUp);
    }
    glutSetWindow(topWindow);
    glutReshapeFunc(onReshape);
    glutCloseFunc(onClose);
    glutSetWindow(drawWindow);
    ofCore::runLoop();
}

void ofAppGlutWindow::pollEvents() {
    readWatcherEvents();
    endIfWindowGone();
    endIfFailed();
    glutMainLoopEvent();
    endIfFailed();
    drawHere();
}

void ofAppGlutWindow::waitEvents() {
    Display* display = glutDisplay;
    // XPending also flushes what was asked of the server, which may be what it answers.
    if (XPending(display) > 0 || XPending(watcher) > 0) {
        return;
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0},
                     {ConnectionNumber(watcher), POLLIN, 0}};
    // A connection that closes wakes this too; the next poll of events then finds it gone.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
}

double ofAppGlutWindow::getDriverRefreshRate() {
    return syncControl.rate(glutDisplay, drawable);
}

bool ofAppGlutWindow::getLatestRetrace(std::int64_t& ns) {
    return syncControl.latestRetrace(glutDisplay, drawable, ns);
}

void ofAppGlutWindow::getDrawableSize(int& w, int& h) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // A window that is gone has no size; the next poll of events ends the run.
    if (windowGone ||
        XGetGeometry(watcher, drawable, &root, &x, &y, &width, &height, &border, &depth) == 0) {
        width = height = 0;
    }
    w = static_cast<int>(width);
    h = static_cast<int>(height);
}

double ofAppGlutWindow::getRefreshRate() const {
    return refreshRate;
}

void ofAppGlutWindow::swapBuffers() {
    glutSwapBuffers();
}

int ofAppGlutWindow::getScreenWidth() const {
    return screenWidth;
}

int ofAppGlutWindow::getScreenHeight() const {
    return screenHeight;
}

void ofAppGlutWindow::setVerticalSync(bool enabled) {
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || drawable == 0) {
        return;
    }
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    const int interval = enabled ? 1 : 0;
    // Decide by the advertised extensions: the entry points resolve even where the
    // extension is absent, and calling them there fails or crashes.
    const auto proc = [](const char* fn) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(fn));
    };
    if (ofHasExtension(extensions, "GLX_EXT_swap_control")) {
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(proc("glXSwapIntervalEXT"))) {
            fn(display, drawable, interval);
        }
    } else if (ofHasExtension(extensions, "GLX_MESA_swap_control")) {
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(proc("glXSwapIntervalMESA"))) {
            fn(static_cast<unsigned>(interval));
        }
    } else if (ofHasExtension(extensions, "GLX_SGI_swap_control") && enabled) {
        // SGI's variant rejects 0, so it can only switch sync on.
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALSGIPROC>(proc("glXSwapIntervalSGI"))) {
            fn(interval);
        }
    }
}
