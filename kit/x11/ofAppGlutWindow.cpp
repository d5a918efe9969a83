// freeglut backend: the glue between freeglut and the kit. Creates the window, its drawing
// area and their contexts, swaps, and reports input and window events to ofCore.
#include "ofAppGlutWindow.h"

#include "ofConstants.h"
#include "ofCore.h"
#include "ofUtils.h"
#include "x11_backend_state.h"
#include "x11_display.h"
#include "x11_error_policy.h"
#include "x11_window_properties.h"
#include "x11_window_watch.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <poll.h>
#include <string>

namespace {

X11BackendState* backend = nullptr;

X11BackendState& state() {
    return *backend;
}

// freeglut makes a window's context current before it calls that window's callbacks, and
// the top-level window's for its resizes, its close and its exposes. The app and the kit
// draw, and delete what they made, with the drawing area's: every callback selects it
// before it reports to ofCore, and leaves it current for the next.
void drawHere() {
    const int area = backend != nullptr ? state().drawingArea.glutId() : 0;
    if (area != 0 && glutGetWindow() != area) {
        glutSetWindow(area);
    }
}

// freeglut's fatal errors (no suitable visual, no context, its own connection refused) end
// the process; one line first, which names the lost connection where that is the cause.
void onGlutError(const char* format, va_list args) {
    X11BackendState& s = state();
    if (x11ConnectionClosed(s)) {
        x11ConnectionLost(s);
    }
    // freeglut's connection can fail a moment before the kit's is seen closed, as the dying
    // server's sockets close one by one: a round trip on the kit's own tells. On a lost
    // connection it does not return.
    XSync(s.watcher, False);
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    x11CannotStart("cannot open an OpenGL window on the X display " + x11Quoted(s.displayName) +
                   ": " + text);
}

// freeglut's warnings go on as it prints them, but not while the connection is lost: the
// lost connection's line follows, and says what happened.
void onGlutWarning(const char* format, va_list args) {
    if (x11ConnectionClosed(state())) {
        return;
    }
    std::fprintf(stderr, "freeglut (%s): ", program_invocation_short_name);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
}

void endIfFailed() {
    if (!state().failure.empty()) {
        drawHere();
        ofCore::windowSystemFailed(state().failure);
    }
}

// A killed connection destroys the window too; that is told apart by a round trip on
// freeglut's own connection, which then fails and takes the lost-connection path.
void endIfWindowGone() {
    if (state().windowGone) {
        XSync(state().glut, False);
        drawHere();
        ofCore::windowDestroyed();
    }
}

// The core's loop draws a frame every turn the window can show one, exposed or not.
void onDisplay() {
    drawHere();
}

void onReshape(int w, int h) {
    state().drawingArea.fit(w, h);
    drawHere();
    ofCore::windowResized(w, h);
}

void onAreaReshape(int w, int h) {
    state().drawingArea.resized(w, h);
}

void onClose() {
    drawHere();
    ofCore::windowClosed();
}

void onMouse(int button, int buttonState, int x, int y) {
    drawHere();
    if (buttonState == GLUT_DOWN) {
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

X11BackendState* x11Backend() {
    return backend;
}

ofAppGlutWindow::ofAppGlutWindow() : state(std::make_unique<X11BackendState>()) {}

ofAppGlutWindow::~ofAppGlutWindow() {
    if (backend == state.get()) {
        backend = nullptr;
    }
}

void ofAppGlutWindow::setIcon(const std::uint32_t* data, std::size_t count) {
    state->icon = data;
    state->iconCount = count;
}

bool ofAppGlutWindow::setupOpenGL(int w, int h, int mode) {
    X11BackendState& s = *state;
    backend = &s;
    s.drawHere = drawHere;
    if (s.watcher == nullptr) {
        x11InstallErrorPolicy(s);
        s.watcher = x11OpenDisplay(s);
        s.displayName = DisplayString(s.watcher);
    }
    int argc = 1;
    std::string name = program_invocation_short_name;
    char* argv[] = {name.data(), nullptr};
    glutInitErrorFunc(onGlutError);
    glutInitWarningFunc(onGlutWarning);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowSize(w, h);
    s.topLevel.glut = glutCreateWindow("");
    // On a window manager's close freeglut would otherwise end the process itself, after its
    // own teardown; the kit's exit path runs instead, from the close callbacks.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    if (glXGetCurrentContext() == nullptr) {
        return false;
    }
    // freeglut's connection, which its context's driver shares.
    s.glut = glXGetCurrentDisplay();
    s.glutFd = ConnectionNumber(s.glut);
    s.syncControl.find(s.glut, DefaultScreen(s.glut));
    s.topLevel.id = glXGetCurrentDrawable();
    x11PlaceWhereNoWindowManager(s.glut, s.topLevel.id);
    x11DescribeWindow(s.glut, s.topLevel.id, name.c_str(), s.icon, s.iconCount);
    GLint limit[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limit);
    x11LimitWindowSize(s.glut, s.topLevel.id, limit[0], limit[1]);
    XFlush(s.glut);
    x11WatchWindow(s);
    if (mode == OF_FULLSCREEN) {
        glutFullScreen();
    }
    // From here on the drawing area's context is the current one, for the app and the kit.
    const int area = glutCreateSubWindow(s.topLevel.glut, 0, 0, w, h);
    if (glXGetCurrentContext() == nullptr) {
        return false;
    }
    s.drawingArea.created(s.watcher, area, glXGetCurrentDrawable(), w, h, limit[0], limit[1]);
    x11ClaimDrawingArea(s);
    ofCore::windowResized(w, h);
    return true;
}

void ofAppGlutWindow::runAppViaInfiniteLoop() {
    const X11BackendState& s = *state;
    // Input reaches the drawing area, or the window around it where the area does not
    // reach, and keys the one with the focus: both report the same way.
    for (const int each : {s.topLevel.glut, s.drawingArea.glutId()}) {
        glutSetWindow(each);
        glutDisplayFunc(onDisplay);
        glutMouseFunc(onMouse);
        glutMotionFunc(onMotion);
        glutPassiveMotionFunc(onPassiveMotion);
        glutKeyboardFunc(onKeyboard);
        glutKeyboardUpFunc(onKeyboardUp);
        glutSpecialFunc(onSpecial);
        glutSpecialUpFunc(onSpecialUp);
        // freeglut tears a window down when the window manager closes it, its children
        // first, each child's close reported before its context goes: the drawing area's
        // close is the one that comes while its context lives.
        glutCloseFunc(onClose);
    }
    glutSetWindow(s.topLevel.glut);
    glutReshapeFunc(onReshape);
    glutSetWindow(s.drawingArea.glutId());
    glutReshapeFunc(onAreaReshape);
    ofCore::runLoop();
}

void ofAppGlutWindow::pollEvents() {
    x11ReadWatcher(*state);
    endIfWindowGone();
    endIfFailed();
    glutMainLoopEvent();
    endIfFailed();
    drawHere();
}

void ofAppGlutWindow::waitEvents() {
    Display* glut = state->glut;
    Display* watcher = state->watcher;
    // XPending also flushes what was asked of the server, which may be what it answers.
    if (XPending(glut) > 0 || XPending(watcher) > 0) {
        return;
    }
    pollfd fds[2] = {{ConnectionNumber(glut), POLLIN, 0}, {ConnectionNumber(watcher), POLLIN, 0}};
    // A connection that closes wakes this too; the next poll of events then finds it gone.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
}

double ofAppGlutWindow::getDriverRefreshRate() {
    return state->syncControl.rate(state->glut, state->drawingArea.id());
}

bool ofAppGlutWindow::getLatestRetrace(std::int64_t& ns) {
    return state->syncControl.latestRetrace(state->glut, state->drawingArea.id(), ns);
}

void ofAppGlutWindow::getDrawableSize(int& w, int& h) {
    // A window that is gone has no size; the next poll of events ends the run.
    if (state->windowGone || !state->drawingArea.size(w, h)) {
        w = h = 0;
    }
}

double ofAppGlutWindow::getRefreshRate() const {
    return state->refreshRate;
}

void ofAppGlutWindow::swapBuffers() {
    glutSwapBuffers();
}

int ofAppGlutWindow::getScreenWidth() const {
    return state->screen.width();
}

int ofAppGlutWindow::getScreenHeight() const {
    return state->screen.height();
}

void ofAppGlutWindow::setVerticalSync(bool enabled) {
    Display* display = state->glut;
    const GLXDrawable drawable = state->drawingArea.id();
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
        // MESA's variant sets the current drawable's: the drawing area's, as every app call
        // runs in its context.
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
