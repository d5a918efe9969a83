/*
 * Draws a script with direct cairo calls to give tests a picture to compare with. replay sends
 * each step to the apply overload for its type; the colour, width and offset steps only change
 * fields, which the line and text steps then hand to cairo. Because that state lives outside the
 * cairo context, grow can swap the surface without losing it.
 */
#include "canvas_reference.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>

namespace {

// Limits first, then scales: 300 gives 1.0 and -20 gives 0.0.
double component(int value) {
    return std::clamp(value, 0, 255) / 255.0;
}

// A value this class cannot take: the script is a test's mistake, not the canvas's.
bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            ADD_FAILURE() << "a reference script holds a non-finite value";
            return false;
        }
    }
    return true;
}

} // namespace

// The surface's initializer reads the background member, so background must stay declared before
// surface.
CanvasReference::CanvasReference(int w, int h, const float* bg)
    : width(w), height(h), background{bg[0], bg[1], bg[2]},
      surface(std::make_unique<ReferenceSurface>(w, h, background)) {
    // As begin: the background, painted, is the source.
    apply(step::Background{});
}

void CanvasReference::replay(const CanvasScript& script) {
    for (const CanvasStep& s : script) {
        std::visit([this](const auto& one) { apply(one); }, s);
    }
}

void CanvasReference::grow(int w, int h) {
    // A new surface in the background with the old picture copied onto its corner.
    auto grown =
        std::make_unique<ReferenceSurface>(std::max(width, w), std::max(height, h), background);
    cairo_t* cr = grown->context();
    // SOURCE replaces the new pixels instead of blending over them; OVER returns afterwards for
    // later strokes.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, cairo_get_target(surface->context()), 0.0, 0.0);
    // Still the old size, so the fields change only after the copy: 40 x 30 grown to 30 x 60
    // becomes 40 x 60.
    cairo_rectangle(cr, 0.0, 0.0, width, height);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    surface = std::move(grown);
    width = std::max(width, w);
    height = std::max(height, h);
}

std::vector<unsigned char> CanvasReference::pixels() const {
    return surface->pixels();
}

void CanvasReference::apply(const step::SetColor& s) {
    source[0] = component(s.r);
    source[1] = component(s.g);
    source[2] = component(s.b);
    source[3] = component(s.a);
}

void CanvasReference::apply(const step::SetLineWidth& s) {
    if (finite({s.width})) {
        lineWidth = s.width;
    }
}

void CanvasReference::apply(const step::Line& s) {
    if (!finite({s.x1, s.y1, s.x2, s.y2})) {
        return;
    }
    cairo_t* cr = surface->context();
    cairo_set_source_rgba(cr, source[0], source[1], source[2], source[3]);
    cairo_set_line_width(cr, lineWidth);
    // Translations of (10, 5) and (3, 4) start a line given from (0, 0) at (13, 9).
    strokeLine(cr, offsetX + s.x1, offsetY + s.y1, offsetX + s.x2, offsetY + s.y2);
}

void CanvasReference::apply(const step::Translate& s) {
    if (finite({s.x, s.y})) {
        offsetX += s.x;
        offsetY += s.y;
    }
}

void CanvasReference::apply(const step::PopMatrix&) {
    offsetX = 0.0;
    offsetY = 0.0;
}

void CanvasReference::apply(const step::DrawString& s) {
    if (finite({s.x, s.y, s.size})) {
        cairo_t* cr = surface->context();
        cairo_set_source_rgba(cr, source[0], source[1], source[2], source[3]);
        textAt(cr, s.text.c_str(), offsetX + s.x, offsetY + s.y, s.size);
    }
    // Outside the check, so even a refused or empty text clears the translation.
    offsetX = 0.0;
    offsetY = 0.0;
}

void CanvasReference::apply(const step::Background&) {
    // The kit holds the background as float r/255, which the canvas widens to double.
    source[0] = background[0];
    source[1] = background[1];
    source[2] = background[2];
    source[3] = 1.0;
    cairo_t* cr = surface->context();
    cairo_set_source_rgb(cr, source[0], source[1], source[2]);
    cairo_paint(cr);
}

void CanvasReference::apply(const step::HostBackground& s) {
    // Changes no pixel by itself: the next Background or grow paints with it.
    background[0] = static_cast<float>(s.r) / 255.0f;
    background[1] = static_cast<float>(s.g) / 255.0f;
    background[2] = static_cast<float>(s.b) / 255.0f;
}
