#include "sketch_reference.h"

#include <cairo.h>
#include <cstdint>
#include <cstring>
#include <string>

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

void SketchReference::resizeWindow(int w, int h) {
    winWidth = w;
    winHeight = h;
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
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 100.0 / 255.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, lastX, lastY);
    cairo_stroke(cr);
    lastX = x;
    lastY = y;
}

const std::vector<unsigned char>& SketchReference::windowPixels() {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    window.resize(static_cast<size_t>(winWidth) * static_cast<size_t>(winHeight) * 4);
    for (int y = 0; y < winHeight; ++y) {
        unsigned char* out = window.data() + static_cast<size_t>(y) * winWidth * 4;
        for (int x = 0; x < winWidth; ++x, out += 4) {
            if (x >= width || y >= height) {
                out[0] = out[1] = out[2] = grey;
                out[3] = 255;
                continue;
            }
            // Read as the native 32-bit word cairo defines, whatever the byte order.
            std::uint32_t argb;
            std::memcpy(&argb, data + static_cast<size_t>(y) * stride + x * 4, sizeof argb);
            out[0] = static_cast<unsigned char>(argb >> 16);
            out[1] = static_cast<unsigned char>(argb >> 8);
            out[2] = static_cast<unsigned char>(argb);
            out[3] = 255;
        }
    }
    return window;
}
