#include "ofxCairo.h"

#include "ofGraphics.h"
#include "ofLog.h"
#include "pixel_convert.h"

#include <GL/gl.h>
#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

// bFill is never cleared and bMirrorGL never set by anything, so text is always filled and
// the GL side is never mirrored: both flags are kept for the member layout and otherwise ignored.

namespace {

// cairo refuses image surfaces with a side above this.
constexpr int kMaxSide = 32767;

// cairo keeps device coordinates in 24.8 fixed point: past 2^23 they wrap around and land
// somewhere else on the surface. What the canvas hands it stays within half of that.
constexpr double kSafeCoordinate = 4194304.0;

// The font engine takes pixel sizes up to 65535. A larger one puts the context into an error
// state; and after a text at 1e30 (even a blank one) and then any refused size, cairo's font
// face, which every context of the process shares, sets up no new size again.
constexpr double kMaxFontSize = 65535.0;

bool finite(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

double largestMagnitude(double a, double b, double c, double d) {
    return std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
}

// A stroke far beyond fixed point, redrawn near the surface: the same band (one segment, butt
// caps) cut down to a disc around the surface. Inside the disc it covers exactly what the
// original covers; the cuts and caps lie outside it. Drawn in device space.
void strokeNearSurface(cairo_t* cr, double surfaceWidth, double surfaceHeight, double ax, double ay,
                       double bx, double by, double lineWidth) {
    const double half = lineWidth / 2.0;
    // Both ends beyond the same edge: the band cannot reach the surface. Decided on the
    // coordinates themselves, which stay exact however far away they are.
    const double margin = half + 1.0;
    if ((ax < -margin && bx < -margin) || (ay < -margin && by < -margin) ||
        (ax > surfaceWidth + margin && bx > surfaceWidth + margin) ||
        (ay > surfaceHeight + margin && by > surfaceHeight + margin)) {
        return;
    }
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length = std::hypot(dx, dy);
    // A segment of no length draws nothing with butt caps.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return;
    }
    const double ux = dx / length;
    const double uy = dy / length;
    const double nx = -uy;
    const double ny = ux;
    const double cx = surfaceWidth / 2.0;
    const double cy = surfaceHeight / 2.0;
    const double radius = std::hypot(surfaceWidth, surfaceHeight) / 2.0 + 2.0;
    // Each end's place along the segment, seen from the centre, is measured from that end, and
    // the distance across from the nearer end: a far end's rounding would swamp a near one.
    const double fromStart = (ax - cx) * ux + (ay - cy) * uy;
    const double fromEnd = (bx - cx) * ux + (by - cy) * uy;
    const bool startNearer = std::hypot(ax - cx, ay - cy) <= std::hypot(bx - cx, by - cy);
    const double across =
        startNearer ? (cx - ax) * nx + (cy - ay) * ny : (cx - bx) * nx + (cy - by) * ny;
    const double start = std::max(fromStart, -radius);
    const double end = std::min(fromEnd, radius);
    const double left = std::max(-half - across, -radius);
    const double right = std::min(half - across, radius);
    if (!(start < end) || !(left < right)) {
        return;
    }
    const double middle = (left + right) / 2.0;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, right - left);
    cairo_move_to(cr, cx + start * ux + middle * nx, cy + start * uy + middle * ny);
    cairo_line_to(cr, cx + end * ux + middle * nx, cy + end * uy + middle * ny);
    cairo_stroke(cr);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_matrix(cr, &ctm);
}

// Whether the glyphs of the text, from the current origin, stay within fixed point.
bool textWithinRange(cairo_t* cr, const char* text) {
    cairo_text_extents_t ink;
    cairo_text_extents(cr, text, &ink);
    double x0 = ink.x_bearing;
    double y0 = ink.y_bearing;
    double x1 = ink.x_bearing + ink.width;
    double y1 = ink.y_bearing + ink.height;
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    return largestMagnitude(x0, y0, x1, y1) <= kSafeCoordinate;
}

std::string sizeText(int w, int h) {
    return "canvas size " + std::to_string(w) + " x " + std::to_string(h) + " refused: ";
}

} // namespace

ofxCairo::~ofxCairo() {
    release();
}

void ofxCairo::release() {
    // Context before surface, and the surface before the memory it refers to.
    if (cairoContext != nullptr) {
        cairo_destroy(cairoContext);
        cairoContext = nullptr;
    }
    if (cairoSurface != nullptr) {
        cairo_surface_destroy(cairoSurface);
        cairoSurface = nullptr;
    }
    std::free(surfacePixels);
    surfacePixels = nullptr;
    std::free(rgbaPixels);
    rgbaPixels = nullptr;
    bDrawCairo = false;
    width = 0.0f;
    height = 0.0f;
}

size_t ofxCairo::pixelCount() const {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

void ofxCairo::begin(int w, int h) {
    // A second begin starts over; if the new size is refused the canvas stays fresh.
    release();

    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        ofLog(OF_LOG_ERROR,
              sizeText(w, h) + "each side must be 1 to " + std::to_string(kMaxSide) + " pixels");
        return;
    }
    const size_t rowBytes = 4 * static_cast<size_t>(w);
    if (static_cast<size_t>(h) > std::numeric_limits<size_t>::max() / rowBytes) {
        ofLog(OF_LOG_ERROR, sizeText(w, h) + "its byte count does not fit in memory");
        return;
    }
    const size_t bytes = rowBytes * static_cast<size_t>(h);

    // Both buffers are obtained before anything else changes, so a failure leaves the
    // canvas and the host as they were. The surface memory is left uncleared: the
    // background paint below defines every byte.
    unsigned char* surfaceMemory = static_cast<unsigned char*>(std::malloc(bytes));
    unsigned char* exportMemory = static_cast<unsigned char*>(std::malloc(bytes));
    if (surfaceMemory == nullptr || exportMemory == nullptr) {
        std::free(surfaceMemory);
        std::free(exportMemory);
        ofLog(OF_LOG_ERROR, sizeText(w, h) + "could not allocate two buffers of " +
                                std::to_string(bytes) + " bytes");
        return;
    }

    bDrawCairo = true;
    bMirrorGL = false;
    ofEnableAlphaBlending();
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    surfacePixels = surfaceMemory;
    rgbaPixels = exportMemory;
    cairoSurface = cairo_image_surface_create_for_data(surfacePixels, CAIRO_FORMAT_ARGB32, w, h,
                                                       static_cast<int>(rowBytes));
    cairoContext = cairo_create(cairoSurface);
    background();
}

void ofxCairo::background() {
    if (cairoContext == nullptr) {
        return;
    }
    const float* bg = ofBgColorPtr();
    cairo_set_source_rgb(cairoContext, bg[0], bg[1], bg[2]);
    cairo_paint(cairoContext);
}

void ofxCairo::setColor(int r, int g, int b, int a) {
    ofSetColor(r, g, b, a);
    if (bDrawCairo) {
        cairo_set_source_rgba(cairoContext, r / 255.0, g / 255.0, b / 255.0, a / 255.0);
    }
}

void ofxCairo::setLineWidth(float w) {
    lineWidth = w;
    // cairo takes a non-finite width and then strokes nothing; the last usable one stays.
    if (bDrawCairo && std::isfinite(w)) {
        cairo_set_line_width(cairoContext, w);
    }
}

void ofxCairo::fill() {
    bFill = true;
}

void ofxCairo::line(float x1, float y1, float x2, float y2) {
    // cairo would stroke a non-finite end from the origin.
    if (!bDrawCairo || !finite(x1, y1) || !finite(x2, y2)) {
        return;
    }
    double ax = x1;
    double ay = y1;
    double bx = x2;
    double by = y2;
    cairo_user_to_device(cairoContext, &ax, &ay);
    cairo_user_to_device(cairoContext, &bx, &by);
    const double strokeWidth = cairo_get_line_width(cairoContext);
    if (largestMagnitude(ax, ay, bx, by) + strokeWidth / 2.0 <= kSafeCoordinate) {
        cairo_move_to(cairoContext, x1, y1);
        cairo_line_to(cairoContext, x2, y2);
        cairo_stroke(cairoContext);
        return;
    }
    strokeNearSurface(cairoContext, width, height, ax, ay, bx, by, strokeWidth);
}

void ofxCairo::translate(float x, float y) {
    glTranslatef(x, y, 0.0f);
    // A non-finite translation puts the context into an error state for good.
    if (bDrawCairo && finite(x, y)) {
        cairo_translate(cairoContext, x, y);
    }
}

void ofxCairo::pushMatrix() {
    glPushMatrix();
}

void ofxCairo::popMatrix() {
    glPopMatrix();
    if (bDrawCairo) {
        // cairo keeps no stack here: a pop always returns to the identity.
        cairo_identity_matrix(cairoContext);
    }
}

void ofxCairo::drawString(std::string text, float x, float y, float size) {
    if (cairoContext == nullptr || !bDrawCairo) {
        return;
    }
    pushMatrix();
    translate(x, y);
    // A text that cannot be placed, sized or kept within fixed point is not drawn; the
    // transformation is reset all the same. NaN fails the size comparison.
    if (finite(x, y) && std::fabs(size) <= kMaxFontSize) {
        cairo_set_font_size(cairoContext, size);
        if (textWithinRange(cairoContext, text.c_str())) {
            cairo_text_path(cairoContext, text.c_str());
            cairo_fill(cairoContext);
        }
    }
    popMatrix();
}

unsigned char* ofxCairo::getPixels() {
    if (cairoSurface == nullptr) {
        return nullptr;
    }
    // Some cairo releases defer image drawing; the flush makes the memory current.
    cairo_surface_flush(cairoSurface);
    convertArgbToRgba(surfacePixels, rgbaPixels, pixelCount());
    return rgbaPixels;
}

int ofxCairo::getWidth() const {
    return static_cast<int>(width);
}

int ofxCairo::getHeight() const {
    return static_cast<int>(height);
}

int ofxCairo::getStride() const {
    return cairoSurface != nullptr ? cairo_image_surface_get_stride(cairoSurface) : 0;
}
