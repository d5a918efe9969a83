// The sketch's frame and strokes as a bare freeglut and cairo program, with no kit and no
// canvas class: the baseline of pacing_bench and latency_bench. In the first two subjects
// each idle turn converts a
// 1024 x 768 cairo ARGB32 surface to RGBA as the canvas's export does, uploads it into a
// rectangle texture and asks for a redraw; each redraw sets the viewport, clears colour and
// depth, sets a pixel projection, draws the texture one to one and swaps. A drag with a
// button held strokes the sketch's line on the surface: white at alpha 100, 3 pixels wide,
// from the last point. The window has the sketch's buffers: double, RGBA, alpha and depth.
//
//   bare_frame unpaced        as fast as the window system lets it
//   bare_frame paced          after each swap, and before an idle turn with no redraw since
//                             the last one, waits for the next tick of a 60 Hz grid of the
//                             kit's ofFrameClock
//   bare_frame conventional   the input-first loop programs on polling window libraries are
//                             written as: each turn delivers the input that has come
//                             (glutMainLoopEvent), converts, uploads, draws and swaps, with a
//                             swap interval of 1 through GLX_EXT_swap_control where it is
//                             advertised and no pacing of its own (so never hidden: there
//                             it would spin)
//   bare_frame conventional-held
//                             the same loop with a frame-rate cap: after each swap it waits
//                             for the next tick of a 60 Hz grid of the kit's ofFrameClock, so
//                             that it never runs above the display's rate where the swap
//                             does not wait
//
// Ends with status 0 on Esc, on the window manager's close, or on SIGTERM.
#include "ofFrameClock.h"
#include "ofUtils.h"
#include "pixel_convert.h"

#include <GL/freeglut.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <cairo.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int width = 1024;
constexpr int height = 768;
constexpr size_t pixelCount = size_t{width} * height;
constexpr unsigned char escKey = 27;
// The sketch's background, which its canvas also paints.
constexpr unsigned char grey = 90;
constexpr double strokeAlpha = 100.0 / 255.0;
constexpr double strokeWidth = 3.0;

volatile std::sig_atomic_t terminateRequested = 0;

bool paced = false;
bool redrawnSinceIdle = true;
bool leaving = false;
ofFrameClock pacer;
cairo_surface_t* surface = nullptr;
cairo_t* cairo = nullptr;
double lastX = 0.0;
double lastY = 0.0;
std::vector<unsigned char> rgba;
GLuint texture = 0;

void onTerminate(int) {
    terminateRequested = 1;
}

void leave() {
    if (leaving) {
        return;
    }
    leaving = true;
    glDeleteTextures(1, &texture);
    texture = 0;
    glutLeaveMainLoop();
}

void upload() {
    cairo_surface_flush(surface);
    convertArgbToRgba(cairo_image_surface_get_data(surface), rgba.data(), pixelCount);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
}

void drawAndSwap() {
    glViewport(0, 0, width, height);
    glClearColor(grey / 255.0f, grey / 255.0f, grey / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDisable(GL_BLEND);
    glColor4ub(255, 255, 255, 255);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(width, 0.0f);
    glVertex2f(width, 0.0f);
    glTexCoord2f(width, height);
    glVertex2f(width, height);
    glTexCoord2f(0.0f, height);
    glVertex2f(0.0f, height);
    glEnd();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);

    glutSwapBuffers();
}

void onIdle() {
    if (terminateRequested != 0) {
        leave();
        return;
    }
    // A hidden window gets no redraws; without this wait its idle turns would spin.
    if (paced && !redrawnSinceIdle) {
        pacer.waitForNextTick();
    }
    redrawnSinceIdle = false;
    upload();
    glutPostRedisplay();
}

void onDisplay() {
    if (leaving) {
        return;
    }
    drawAndSwap();
    if (paced) {
        pacer.waitForNextTick();
    }
    redrawnSinceIdle = true;
}

// The conventional loop draws in its own turns; freeglut still wants a display callback.
void onDisplayNothing() {}

void onClose() {
    // The window and its context are going: nothing of GL is left to free.
    leaving = true;
    texture = 0;
}

void askForVerticalSync() {
    Display* display = glXGetCurrentDisplay();
    if (!ofHasExtension(glXQueryExtensionsString(display, DefaultScreen(display)),
                        "GLX_EXT_swap_control")) {
        return;
    }
    const auto setInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (setInterval != nullptr) {
        setInterval(display, glXGetCurrentDrawable(), 1);
    }
}

void runConventionalLoop(bool held) {
    while (!leaving) {
        glutMainLoopEvent();
        if (terminateRequested != 0) {
            leave();
        }
        if (leaving) {
            break;
        }
        upload();
        drawAndSwap();
        if (held) {
            pacer.waitForNextTick();
        }
    }
}

void onMouse(int button, int state, int x, int y) {
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        lastX = x;
        lastY = y;
    }
}

void onMotion(int x, int y) {
    cairo_move_to(cairo, x, y);
    cairo_line_to(cairo, lastX, lastY);
    cairo_stroke(cairo);
    lastX = x;
    lastY = y;
}

void onKeyboard(unsigned char key, int, int) {
    if (key == escKey) {
        leave();
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 2 ? argv[1] : "";
    const bool held = std::strcmp(mode, "conventional-held") == 0;
    const bool conventional = held || std::strcmp(mode, "conventional") == 0;
    if (std::strcmp(mode, "paced") == 0) {
        paced = true;
    } else if (std::strcmp(mode, "unpaced") != 0 && !conventional) {
        std::fprintf(stderr, "usage: %s paced|unpaced|conventional|conventional-held\n", argv[0]);
        return 2;
    }

    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    // freeglut gets no arguments of ours.
    int glutArgc = 1;
    char* glutArgv[] = {argv[0], nullptr};
    glutInit(&glutArgc, glutArgv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    glutCreateWindow("bare_frame");
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ofHasExtension(extensions, "GL_ARB_texture_rectangle")) {
        std::fputs("bare_frame: the GL driver has no rectangle textures\n", stderr);
        return 1;
    }

    // Opaque grey, as the sketch's canvas starts.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface) != width * 4) {
        std::fputs("bare_frame: no cairo surface of rows without padding\n", stderr);
        return 1;
    }
    cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, grey / 255.0, grey / 255.0, grey / 255.0);
    cairo_paint(cairo);
    cairo_set_source_rgba(cairo, 1.0, 1.0, 1.0, strokeAlpha);
    cairo_set_line_width(cairo, strokeWidth);
    rgba.resize(pixelCount * 4);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);

    glutKeyboardFunc(onKeyboard);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    if (conventional) {
        glutDisplayFunc(onDisplayNothing);
        glutCloseFunc(onClose);
        askForVerticalSync();
        runConventionalLoop(held);
    } else {
        glutDisplayFunc(onDisplay);
        glutIdleFunc(onIdle);
        glutMainLoop();
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return 0;
}
