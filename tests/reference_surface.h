#pragma once

#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// An expected picture, drawn with plain cairo on an image surface of its own, not through the
// canvas: w x h pixels painted with a background colour (red, green, blue on 0..1) as a fresh
// canvas is.
class ReferenceSurface {
  public:
    ReferenceSurface(int w, int h, const float* background);
    ~ReferenceSurface();
    ReferenceSurface(const ReferenceSurface&) = delete;
    ReferenceSurface& operator=(const ReferenceSurface&) = delete;

    cairo_t* context() const { return cr; }
    // The picture as opaque RGBA, rows tightly packed.
    std::vector<unsigned char> pixels() const;

  private:
    cairo_surface_t* surface;
    cairo_t* cr;
};

// Plain cairo drawing for expected pictures: one stroked segment from (x1, y1) to (x2, y2),
// and a filled text whose baseline's left end is at (x, y), placed through the current point
// rather than through a translation.
void strokeLine(cairo_t* cr, double x1, double y1, double x2, double y2);
void textAt(cairo_t* cr, const char* text, double x, double y, double size);
