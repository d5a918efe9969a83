// Offscreen EGL backend: a pbuffer on Mesa's surfaceless platform, for tests and tools.
#include "ofAppEglWindow.h"

#include "ofCore.h"
#include "ofLog.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <cstring>

namespace {

// Asks for the surfaceless platform through its extension entry point, and falls back to the
// default display when there is no entry point or it yields no display. The result is not
// initialised yet, and may still be EGL_NO_DISPLAY.
EGLDisplay openDisplay() {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay != nullptr) {
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    return display;
}

} // namespace

ofAppEglWindow::~ofAppEglWindow() {
    // Has to come before destroy(): an app that ends here still needs its GL context, which
    // destroy() takes away.
    ofCore::windowReleased(this);
    destroy();
}

// Copes with a half-built window, since each handle is tested before use. The handles end up null,
// so a second call returns at once.
void ofAppEglWindow::destroy() {
    if (display == nullptr) {
        return;
    }
    // EGL puts off destroying a surface or context that is still current, so both are unbound
    // first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != nullptr) {
        eglDestroySurface(display, surface);
    }
    if (context != nullptr) {
        eglDestroyContext(display, context);
    }
    // The display is process-wide and stays initialised for the next window: terminating
    // it unloads the driver, which would load again, and whose memory still held through
    // the unloaded code would then show as leaked.
    display = config = context = surface = nullptr;
}

// Drops any earlier context and surface first, so it can be called again. Once the display is
// stored, each failure goes through destroy(), which leaves isReady() false.
bool ofAppEglWindow::setupOpenGL(int w, int h, int /*mode*/) {
    destroy();
    EGLDisplay dpy = openDisplay();
    EGLint major = 0;
    EGLint minor = 0;
    // Initialising a display that is already initialised succeeds without further effect, so the
    // one destroy() leaves open can be used again.
    if (dpy == EGL_NO_DISPLAY || eglInitialize(dpy, &major, &minor) != EGL_TRUE) {
        ofLog(OF_LOG_FATAL_ERROR, "no EGL display for the offscreen window");
        return false;
    }
    display = dpy;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_NONE};
    EGLConfig chosen = nullptr;
    EGLint count = 0;
    // The bound API decides what kind of context eglCreateContext makes, and EGL's default is
    // OpenGL ES. eglChooseConfig also succeeds when nothing matches, hence the test of count.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE ||
        eglChooseConfig(dpy, configAttributes, &chosen, 1, &count) != EGL_TRUE || count < 1) {
        ofLog(OF_LOG_FATAL_ERROR, "no EGL configuration for the offscreen window");
        destroy();
        return false;
    }
    config = chosen;
    context = eglCreateContext(dpy, chosen, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        context = nullptr;
        ofLog(OF_LOG_FATAL_ERROR, "no OpenGL context for the offscreen window");
        destroy();
        return false;
    }
    if (!makeSurface(w, h)) {
        destroy();
        return false;
    }
    ofCore::windowResized(width, height);
    return true;
}

// Makes the new surface current before the old one is destroyed. If either step fails, the old
// surface, width and height stay in force.
bool ofAppEglWindow::makeSurface(int w, int h) {
    const EGLint attributes[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface next = eglCreatePbufferSurface(display, config, attributes);
    if (next == EGL_NO_SURFACE || eglMakeCurrent(display, next, next, context) != EGL_TRUE) {
        if (next != EGL_NO_SURFACE) {
            eglDestroySurface(display, next);
        }
        ofLog(OF_LOG_ERROR, "no offscreen surface of that size");
        return false;
    }
    if (surface != nullptr) {
        eglDestroySurface(display, surface);
    }
    surface = next;
    width = w;
    height = h;
    // A pbuffer renders to its back buffer, the one read back after each frame.
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_BACK);
    return true;
}

// Swapping has no effect on a pbuffer, so none is asked for and the picture stays in the back
// buffer for readPixels().
void ofAppEglWindow::swapBuffers() {
    // Make sure the frame is complete before anyone reads it back.
    glFinish();
}

void ofAppEglWindow::setVerticalSync(bool enabled) {
    swapInterval = enabled ? 1 : 0;
    if (display != nullptr) {
        eglSwapInterval(display, swapInterval);
    }
}

// The context is tested before each turn because a frame may end with it gone: in step(3), losing
// it in the first frame skips the other two.
void ofAppEglWindow::step(int frames) {
    for (int i = 0; i < frames && context != nullptr; ++i) {
        ofCore::frame();
    }
}

void ofAppEglWindow::pressMouse(int x, int y, int button) {
    ofCore::mousePressed(x, y, button);
}
void ofAppEglWindow::releaseMouse(int x, int y, int button) {
    ofCore::mouseReleased(x, y, button);
}
void ofAppEglWindow::dragMouse(int x, int y) {
    ofCore::mouseDragged(x, y);
}
void ofAppEglWindow::moveMouse(int x, int y) {
    ofCore::mouseMoved(x, y);
}
void ofAppEglWindow::pressKey(int key, int modifiers) {
    ofCore::keyPressed(key, modifiers);
}
void ofAppEglWindow::releaseKey(int key) {
    ofCore::keyReleased(key);
}

// The core hears of a new size only once a surface of that size is current.
void ofAppEglWindow::resize(int w, int h) {
    if (context == nullptr || w <= 0 || h <= 0) {
        return;
    }
    if (makeSurface(w, h)) {
        ofCore::windowResized(w, h);
    }
}

// Without a context the vector is still sized from width and height, but no picture is written to
// it.
void ofAppEglWindow::readPixels(std::vector<unsigned char>& rgba) const {
    const size_t row = static_cast<size_t>(width) * 4;
    rgba.resize(row * static_cast<size_t>(height));
    if (context == nullptr || rgba.empty()) {
        return;
    }
    // Rows must lie end to end to fit the vector. With an alignment of 8 left set by the app, a 3
    // x 2 picture has 12-byte rows padded to 16, and would write 28 bytes into 24.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom-up; callers want the window's top row first.
    std::vector<unsigned char> swap(row);
    // Swaps rows from the outside in: for height 5, rows 0 and 4, then 1 and 3, while row 2 stays.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = rgba.data() + static_cast<size_t>(top) * row;
        unsigned char* b = rgba.data() + static_cast<size_t>(bottom) * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
}
