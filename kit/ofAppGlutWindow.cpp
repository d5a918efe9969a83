// freeglut backend: creates the window and context, swaps, and reports input and window
// events to ofCore.
#include "ofAppGlutWindow.h"

#include "ofAppIcon.h"
#include "ofConstants.h"
#include "ofCore.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
XErrorHandler previousErrorHandler = nullptr;
bool windowGone = false;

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
    ofCore::windowSystemLost("lost the connection to the X display " + quoted(displayName.c_str()));
}

// Errors about the window once it is gone (another client destroyed it, or it goes while
// the run ends) are expected: the run ends as after a close. Others keep the usual report.
int onProtocolError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = error->resourceid == window &&
                             (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (aboutWindow || windowGone || ofCore::ending()) {
        windowGone = windowGone || aboutWindow;
        return 0;
    }
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

void watchWindow() {
    window = glXGetCurrentDrawable();
    XSelectInput(watcher, window, StructureNotifyMask);
    XFlush(watcher);
    previousErrorHandler = XSetErrorHandler(onProtocolError);
    XSetIOErrorHandler(onConnectionLost);
}

// Whether the window was destroyed from outside. A killed connection destroys the window
// too; that is told apart by a round trip on freeglut's own connection, which then fails.
bool windowDestroyedFromOutside() {
    while (!windowGone && XPending(watcher) > 0) {
        XEvent event;
        XNextEvent(watcher, &event);
        windowGone = event.type == DestroyNotify && event.xdestroywindow.window == window;
    }
    if (windowGone) {
        XSync(glXGetCurrentDisplay(), False);
    }
    return windowGone;
}

double screenRefreshRate() {
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(watcher, &eventBase, &errorBase)) {
        return 0.0;
    }
    XRRScreenConfiguration* config = XRRGetScreenInfo(watcher, DefaultRootWindow(watcher));
    if (config == nullptr) {
        return 0.0;
    }
    const short rate = XRRConfigCurrentRate(config);
    XRRFreeScreenConfigInfo(config);
    return rate;
}

bool hasGlxExtension(Display* display, int screen, const char* name) {
    const char* all = glXQueryExtensionsString(display, screen);
    if (all == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(all, name); p != nullptr; p = std::strstr(p + 1, name)) {
        const bool startsWord = p == all || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

// A taskbar or dock names a window by its class; the title stays empty.
// The window's icon, painted as the program starts: painted once the window is mapped, it
// would hold back the first frame.
const std::vector<unsigned long> iconProperty = ofAppIconProperty();

void nameWindowClass(const char* programName) {
    XClassHint hint;
    std::string name = programName;
    hint.res_name = name.data();
    hint.res_class = name.data();
    // freeglut has already mapped the window; desktops take a class set afterwards too.
    XSetClassHint(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &hint);
    // The desktop entry's icon as pixels, for task bars and switchers that take the window's.
    XChangeProperty(glXGetCurrentDisplay(), glXGetCurrentDrawable(),
                    XInternAtom(glXGetCurrentDisplay(), "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(iconProperty.data()),
                    static_cast<int>(iconProperty.size()));
    XFlush(glXGetCurrentDisplay());
}

void onDisplay() {
    ofCore::display();
}
void onIdle() {
    if (windowDestroyedFromOutside()) {
        ofCore::windowDestroyed();
        return;
    }
    ofCore::idle();
}
void onReshape(int w, int h) {
    ofCore::windowResized(w, h);
}
void onClose() {
    ofCore::windowClosed();
}

// freeglut reports the wheel and horizontal scrolling (X buttons 4 to 7) as presses and
// releases of buttons 3 to 6. A scroll is no click: delivered as a press, a touchpad's
// two-finger scroll would clear the drawing. Buttons 7 and up (back, forward) are real ones.
bool isScroll(int button) {
    return button >= 3 && button <= 6;
}

void onMouse(int button, int state, int x, int y) {
    if (isScroll(button)) {
        return;
    }
    if (state == GLUT_DOWN) {
        ofCore::mousePressed(x, y, button);
    } else {
        ofCore::mouseReleased(x, y, button);
    }
}

void onMotion(int x, int y) {
    ofCore::mouseDragged(x, y);
}
void onPassiveMotion(int x, int y) {
    ofCore::mouseMoved(x, y);
}
void onKeyboard(unsigned char key, int, int) {
    ofCore::keyPressed(key);
}
void onKeyboardUp(unsigned char key, int, int) {
    ofCore::keyReleased(key);
}
void onSpecial(int key, int, int) {
    ofCore::keyPressed(key + OF_KEY_SPECIAL_OFFSET);
}
void onSpecialUp(int key, int, int) {
    ofCore::keyReleased(key + OF_KEY_SPECIAL_OFFSET);
}

} // namespace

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
    glutCreateWindow("");
    // Closing from the window manager must take the kit's exit path, with the context still
    // alive, so freeglut must not tear the window down on its own.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    if (glXGetCurrentContext() == nullptr) {
        return false;
    }
    nameWindowClass(name.c_str());
    watchWindow();
    refreshRate = screenRefreshRate();
    if (mode == OF_FULLSCREEN) {
        glutFullScreen();
    }
    ofCore::windowResized(w, h);
    return true;
}

void ofAppGlutWindow::runAppViaInfiniteLoop() {
    glutDisplayFunc(onDisplay);
    glutIdleFunc(onIdle);
    glutReshapeFunc(onReshape);
    glutCloseFunc(onClose);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutPassiveMotionFunc(onPassiveMotion);
    glutKeyboardFunc(onKeyboard);
    glutKeyboardUpFunc(onKeyboardUp);
    glutSpecialFunc(onSpecial);
    glutSpecialUpFunc(onSpecialUp);
    glutMainLoop();
}

void ofAppGlutWindow::requestRedraw() {
    glutPostRedisplay();
}

void ofAppGlutWindow::swapBuffers() {
    glutSwapBuffers();
}

int ofAppGlutWindow::getScreenWidth() const {
    return glutGet(GLUT_SCREEN_WIDTH);
}

int ofAppGlutWindow::getScreenHeight() const {
    return glutGet(GLUT_SCREEN_HEIGHT);
}

void ofAppGlutWindow::setVerticalSync(bool enabled) {
    swapControl = false;
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || drawable == 0) {
        return;
    }
    const int screen = DefaultScreen(display);
    const int interval = enabled ? 1 : 0;
    // Decide by the advertised extensions: the entry points resolve even where the
    // extension is absent, and calling them there fails or crashes.
    const auto proc = [](const char* fn) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(fn));
    };
    if (hasGlxExtension(display, screen, "GLX_EXT_swap_control")) {
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(proc("glXSwapIntervalEXT"))) {
            fn(display, drawable, interval);
            swapControl = enabled;
        }
    } else if (hasGlxExtension(display, screen, "GLX_MESA_swap_control")) {
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(proc("glXSwapIntervalMESA"))) {
            swapControl = enabled && fn(static_cast<unsigned>(interval)) == 0;
        }
    } else if (hasGlxExtension(display, screen, "GLX_SGI_swap_control") && enabled) {
        // SGI's variant rejects 0, so it can only switch sync on.
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALSGIPROC>(proc("glXSwapIntervalSGI"))) {
            swapControl = fn(interval) == 0;
        }
    }
}
