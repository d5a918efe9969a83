// freeglut backend: the glue between freeglut and the kit. Creates the window, its drawing
// area and their contexts, swaps, and reports input and window events to ofCore.
#include "ofAppGlutWindow.h"

#include "ofAppRunner.h"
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
#include <poll.h>
#include <string>

namespace {

X11BackendState& state() {
    return *x11Backend();
}

// freeglut makes a window's context current before it calls that window's callbacks, and
// the top-level window's for its resizes, its close and its exposes. The app and the kit
// draw, and delete what they made, with the drawing area's: every callback selects it
// before it reports to ofCore, and leaves it current for the next.
void drawHere() {
    const X11BackendState* s = x11Backend();
    const int area = s != nullptr ? s->drawingArea.glutId() : 0;
    if (area != 0 && glutGetWindow() != area) {
        glutSetWindow(area);
    }
}

// The core's loop draws a frame every turn the window can show one, exposed or not.
void onDisplay() {
    drawHere();
}

// The size is the server's, asked: freeglut reports every ConfigureNotify it reads, and
// any client can send one (XSendEvent) with any size in it.
bool serverSize(Display* display, unsigned long window, int& w, int& h) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0) {
        return false;
    }
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return true;
}

void onReshape(int, int) {
    X11BackendState& s = state();
    int w = 0;
    int h = 0;
    if (!serverSize(s.glut, s.topLevel.id, w, h) || (w == ofGetWidth() && h == ofGetHeight())) {
        drawHere();
        return;
    }
    s.drawingArea.fit(w, h);
    drawHere();
    ofCore::windowResized(w, h);
}

void onAreaReshape(int, int) {
    X11BackendState& s = state();
    int w = 0;
    int h = 0;
    if (s.drawingArea.size(w, h)) {
        s.drawingArea.resized(w, h);
    }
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

// Every window reports to ofCore from the set-up on: a loop of the core's own frames (not
// only runAppViaInfiniteLoop) then hears the window.
void reportToCore(const X11BackendState& s) {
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
}

} // namespace

ofAppGlutWindow::ofAppGlutWindow() : state(std::make_unique<X11BackendState>()) {}

ofAppGlutWindow::~ofAppGlutWindow() {
    // The app ends first, in the drawing area's context, while the handlers can still
    // report what its teardown meets; then nothing of the process points here any more.
    if (x11Backend() == state.get() && state->glut != nullptr) {
        drawHere();
    }
    ofCore::windowReleased(this);
    x11RemoveErrorPolicy(*state);
    if (x11Backend() == state.get()) {
        x11SetBackend(nullptr);
    }
}

void ofAppGlutWindow::setIcon(const std::uint32_t* data, std::size_t count) {
    state->icon = data;
    state->iconCount = count;
}

bool ofAppGlutWindow::setupOpenGL(int w, int h, int mode) {
    X11BackendState& s = *state;
    x11SetBackend(&s);
    s.drawHere = drawHere;
    if (s.watcher == nullptr) {
        x11InstallErrorPolicy(s);
        s.watcher = x11OpenDisplay(s);
        s.displayName = DisplayString(s.watcher);
    }
    int argc = 1;
    std::string name = program_invocation_short_name;
    char* argv[] = {name.data(), nullptr};
    x11InstallGlutErrorPolicy();
    glutInit(&argc, argv);
    // No depth buffer: the kit draws in 2D and never tests depth, and a buffer the driver
    // allocates itself is one it must resize with the window. A window another client
    // destroys between the frame's size check and the driver's look at the drawable has the
    // driver resize its framebuffer to nothing, and Mesa's allocation of a depth buffer of
    // no size fails: GL_OUT_OF_MEMORY "in Resizing framebuffer", printed with MESA_DEBUG.
    // The window system's colour buffers take that without a word.
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_ALPHA);
    glutInitWindowSize(w, h);
    // Made where it stays: moved after its map, a client that looks at once sees it off
    // screen.
    if (x11NoWindowManager(s.watcher)) {
        glutInitWindowPosition(0, 0);
    }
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
    s.swapControl.find(s.glut, DefaultScreen(s.glut));
    s.topLevel.id = glXGetCurrentDrawable();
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
    reportToCore(s);
    ofCore::windowResized(w, h);
    return true;
}

void ofAppGlutWindow::runAppViaInfiniteLoop() {
    ofCore::runLoop();
}

void ofAppGlutWindow::pollEvents() {
    x11ReadWatcher(*state);
    if (state->faults.windowGone && !state->faults.destroyHeard) {
        // Found gone by an error, maybe on freeglut's connection: what the server sent the
        // watcher before this round trip's answer includes the window's DestroyNotify.
        XSync(state->watcher, False);
        x11ReadWatcher(*state);
    }
    x11EndIfWindowGone(*state);
    x11EndIfFailed(*state);
    glutMainLoopEvent();
    x11EndIfFailed(*state);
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
    if (state->faults.windowGone || !state->drawingArea.size(w, h)) {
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
    state->swapControl.set(state->glut, state->drawingArea.id(), enabled);
}
