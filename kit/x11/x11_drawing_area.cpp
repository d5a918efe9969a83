// X11 backend: the drawing area's size, given only by the kit.
#include "x11_drawing_area.h"

#include <X11/Xlib.h>

void DrawingArea::created(Display* watcher, int glutId, unsigned long id, int w, int h, int limitW,
                          int limitH) {
    owner = watcher;
    glutWindow = glutId;
    window = id;
    givenWidth = w;
    givenHeight = h;
    limitWidth = limitW;
    limitHeight = limitH;
}

void DrawingArea::fit(int w, int h) {
    const bool fits = w > 0 && h > 0 && (limitWidth <= 0 || w <= limitWidth) &&
                      (limitHeight <= 0 || h <= limitHeight);
    if (!fits || window == 0 || (w == givenWidth && h == givenHeight)) {
        return;
    }
    givenWidth = w;
    givenHeight = h;
    XResizeWindow(owner, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // Carried out before the driver's next look, on freeglut's connection: one round trip a
    // resize of the window.
    XSync(owner, False);
}

void DrawingArea::resized(int w, int h) {
    // A report of an earlier size the kit gave comes before the report of the last one, and
    // asks for that one again, which changes nothing.
    if (window != 0 && (w != givenWidth || h != givenHeight)) {
        XResizeWindow(owner, window, static_cast<unsigned>(givenWidth),
                      static_cast<unsigned>(givenHeight));
        XSync(owner, False);
    }
}

bool DrawingArea::size(int& w, int& h) const {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (window == 0 ||
        XGetGeometry(owner, window, &root, &x, &y, &width, &height, &border, &depth) == 0) {
        w = h = 0;
        return false;
    }
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return true;
}
