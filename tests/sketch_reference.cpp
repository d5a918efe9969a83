/*
 * Replays a session with cairo on an image surface and turns the result into window pixels for an
 * exact comparison. Presses and drags draw on the canvas at once, while a new window size is only
 * recorded until frame() grows the canvas. Drawing goes through one shared context, so the line
 * width and matrix left there affect later calls. Calls must follow the session's own order: a
 * press between resizeWindow() and frame() places its counter by the new height on the old canvas.
 */
#include "sketch_reference.h"

#include "pixel_compare.h"

#include <algorithm>
#include <cairo.h>
#include <gtest/gtest.h>

namespace {

constexpr int grey = 90;

// The kit holds the background as float r/255, which the canvas widens to double.
double backgroundComponent() {
    return static_cast<double>(static_cast<float>(grey) / 255.0f);
}

} // namespace

SketchReference::SketchReference(int canvasWidth, int canvasHeight)
    : width(canvasWidth), height(canvasHeight), winWidth(canvasWidth), winHeight(canvasHeight) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr = cairo_create(surface);
    paintBackground();
    writeCounter();
    cairo_set_line_width(cr, 3.0);
}

SketchReference::~SketchReference() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void SketchReference::setCanvasLimit(int w, int h) {
    limitWidth = w;
    limitHeight = h;
}

void SketchReference::resizeWindow(int w, int h) {
    winWidth = w;
    winHeight = h;
}

void SketchReference::frame() {
    const int w = winWidth;
    const int h = winHeight;
    // With a 1024 x 768 canvas, a 1300 x 900 window and a 1200 x 1000 limit, this gives 1200 x
    // 900. A limit of 900 leaves the width at 1024, because the outer max forbids shrinking.
    const int grownWidth = std::max(width, limitWidth > 0 ? std::min(w, limitWidth) : w);
    const int grownHeight = std::max(height, limitHeight > 0 ? std::min(h, limitHeight) : h);
    if (grownWidth == width && grownHeight == height) {
        return;
    }
    // A new surface in the background grey with the old picture copied onto its corner.
    cairo_surface_t* grown =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, grownWidth, grownHeight);
    cairo_t* grownCr = cairo_create(grown);
    const double c = backgroundComponent();
    cairo_set_source_rgb(grownCr, c, c, c);
    cairo_paint(grownCr);
    cairo_set_operator(grownCr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(grownCr, surface, 0.0, 0.0);
    // The rectangle confines the copy to the old canvas. Painting everything with the SOURCE
    // operator would also replace the new grey area with transparent black.
    cairo_rectangle(grownCr, 0.0, 0.0, width, height);
    cairo_fill(grownCr);
    // Drags need OVER again, or their translucent white would replace the grey instead of blending
    // with it.
    cairo_set_operator(grownCr, CAIRO_OPERATOR_OVER);
    // The sketch sets its stroke width once, at start: it must outlive the growth.
    cairo_set_line_width(grownCr, 3.0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    surface = grown;
    cr = grownCr;
    width = grownWidth;
    height = grownHeight;
}

void SketchReference::paintBackground() {
    const double c = backgroundComponent();
    cairo_set_source_rgb(cr, c, c, c);
    cairo_paint(cr);
}

void SketchReference::writeCounter() {
    const std::string text = std::to_string(clicks);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
    // Baseline from (50, half the window's height), rounded down before it becomes a float.
    cairo_translate(cr, 50.0, static_cast<double>(static_cast<float>(winHeight / 2)));
    cairo_set_font_size(cr, 125.0);
    cairo_text_path(cr, text.c_str());
    cairo_fill(cr);
    // Without this reset, later strokes would be shifted and the next counter's offset would add
    // to this one.
    cairo_identity_matrix(cr);
}

void SketchReference::press(int x, int y) {
    paintBackground();
    ++clicks;
    writeCounter();
    lastX = x;
    lastY = y;
}

void SketchReference::drag(int x, int y) {
    // Over grey 90 this gives about 90 + 165 * 100 / 255 = 155. Each segment is its own stroke, so
    // overlaps blend twice.
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 100.0 / 255.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, lastX, lastY);
    cairo_stroke(cr);
    lastX = x;
    lastY = y;
}

const std::vector<unsigned char>& SketchReference::windowPixels() {
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    window.resize(static_cast<size_t>(winWidth) * static_cast<size_t>(winHeight) * 4);
    for (int y = 0; y < winHeight; ++y) {
        unsigned char* out = window.data() + static_cast<size_t>(y) * winWidth * 4;
        // Rows below the canvas copy nothing and become all grey.
        const int fromCanvas = y < height ? std::min(width, winWidth) : 0;
        if (fromCanvas > 0) {
            rgbaFromArgbWords(data + static_cast<size_t>(y) * stride,
                              static_cast<size_t>(fromCanvas), out);
        }
        for (int x = fromCanvas; x < winWidth; ++x) {
            unsigned char* p = out + static_cast<size_t>(x) * 4;
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
    // The next call overwrites this buffer.
    return window;
}

bool SketchReference::expectShown(const std::vector<unsigned char>& shown, int w, int h,
                                  const std::string& name) {
    // The comparison receives bare pointers, so sizes must agree first.
    if (w != winWidth || h != winHeight ||
        shown.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
        ADD_FAILURE() << name << ": " << shown.size() / 4 << " pixels of a window of " << w << " x "
                      << h << ", reference of " << winWidth << " x " << winHeight;
        return false;
    }
    return expectSamePixels(shown.data(), windowPixels().data(), w, h, name);
}
