#include "cairo_limits.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace {

// Half of the +-2^23 that 24.8 fixed point holds: the margin covers a stroke's half width and
// the rounding of the device transformation.
constexpr double kSafeCoordinate = 4194304.0;

// The font engine's largest pixel size.
constexpr double kMaxFontSize = 65535.0;

double largestMagnitude(double a, double b, double c, double d) {
    return std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
}

// The same band (one segment, butt caps) cut down to a disc around the surface, in device
// space. Inside the disc it covers exactly what the original covers; the cuts and caps lie
// outside it.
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

} // namespace

bool finitePoint(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

void strokeWithinLimits(cairo_t* cr, double surfaceWidth, double surfaceHeight, double x1,
                        double y1, double x2, double y2) {
    double ax = x1;
    double ay = y1;
    double bx = x2;
    double by = y2;
    cairo_user_to_device(cr, &ax, &ay);
    cairo_user_to_device(cr, &bx, &by);
    const double lineWidth = cairo_get_line_width(cr);
    // Ordinary strokes go to cairo unchanged.
    if (largestMagnitude(ax, ay, bx, by) + lineWidth / 2.0 <= kSafeCoordinate) {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
        cairo_stroke(cr);
        return;
    }
    strokeNearSurface(cr, surfaceWidth, surfaceHeight, ax, ay, bx, by, lineWidth);
}

void fillTextWithinLimits(cairo_t* cr, const char* text, double size) {
    // NaN fails the comparison.
    if (!(std::fabs(size) <= kMaxFontSize)) {
        return;
    }
    cairo_set_font_size(cr, size);
    if (textWithinRange(cr, text)) {
        cairo_text_path(cr, text);
        cairo_fill(cr);
    }
}
