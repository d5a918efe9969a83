// freeglut backend: creates the window and context, swaps, and reports input to ofCore.
#include "ofAppGlutWindow.h"

#include "ofConstants.h"
#include "ofCore.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

// freeglut exits with its own message when it cannot reach a display; say plainly why instead.
void requireDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            std::fputs("cannot open the X display (DISPLAY is not set): run this on a desktop, "
                       "or under xvfb-run\n",
                       stderr);
        } else {
            std::fprintf(stderr,
                         "cannot open the X display \"%s\": run this on a desktop, or under "
                         "xvfb-run\n",
                         name);
        }
        std::exit(1);
    }
    XCloseDisplay(display);
}

void onDisplay() {
    ofCore::display();
}
void onIdle() {
    ofCore::idle();
}
void onReshape(int w, int h) {
    ofCore::windowResized(w, h);
}
void onClose() {
    ofCore::windowClosed();
}

void onMouse(int button, int state, int x, int y) {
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

void ofAppGlutWindow::setupOpenGL(int w, int h, int mode) {
    requireDisplay();
    int argc = 1;
    char name[] = "sketch";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowSize(w, h);
    glutCreateWindow("");
    // Closing from the window manager must take the same exit path as Esc, with the
    // context still alive, so freeglut must not tear the window down on its own.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    if (mode == 1) {
        glutFullScreen();
    }
    ofCore::windowResized(w, h);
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
        }
    } else if (hasGlxExtension(display, screen, "GLX_MESA_swap_control")) {
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(proc("glXSwapIntervalMESA"))) {
            fn(static_cast<unsigned>(interval));
        }
    } else if (hasGlxExtension(display, screen, "GLX_SGI_swap_control") && enabled) {
        // SGI's variant rejects 0, so it can only switch sync on.
        if (auto fn = reinterpret_cast<PFNGLXSWAPINTERVALSGIPROC>(proc("glXSwapIntervalSGI"))) {
            fn(interval);
        }
    }
}
