/*
 * Draws expected pictures straight through cairo, on a surface that the object owns from
 * construction to destruction.
 */
#include "reference_surface.h"

#include "pixel_compare.h"

#include <cairo.h>

// The surface is declared before the context, so it exists when cairo_create needs it.
ReferenceSurface::ReferenceSurface(int w, int h, const float* background)
    : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, background[0], background[1], background[2]);
    cairo_paint(cr);
}

ReferenceSurface::~ReferenceSurface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

std::vector<unsigned char> ReferenceSurface::pixels() const {
    return rgbaFromCairo(surface);
}

void strokeLine(cairo_t* cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

void textAt(cairo_t* cr, const char* text, double x, double y, double size) {
    // The size must be set first, since the path takes the glyph outlines at that size.
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, text);
    cairo_fill(cr);
}
