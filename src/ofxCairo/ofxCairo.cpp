#include "ofxCairo.h"

#include "cairo_limits.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "pixel_convert.h"

#include <GL/gl.h>
#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

// bFill is never cleared and bMirrorGL never set by anything, so text is always filled and
// the GL side is never mirrored: both flags are kept for the member layout and otherwise ignored.

namespace {

std::string sizeText(int w, int h) {
    return "canvas size " + std::to_string(w) + " x " + std::to_string(h) + " refused: ";
}

} // namespace

struct ofxCairo::Storage {
    Storage() = default;
    ~Storage() { clear(); }
    // Owns raw cairo handles and memory, as the canvas does.
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Both buffers of w x h pixels, an ARGB32 surface over the first (rows 4 x w bytes apart)
    // and a context on it; or false, one error logged and nothing held.
    bool make(int w, int h);
    // Context before surface, and the surface before the memory it refers to.
    void clear();

    int width = 0;
    int height = 0;
    unsigned char* surfaceMemory = nullptr;
    unsigned char* exportMemory = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
};

bool ofxCairo::Storage::make(int w, int h) {
    clear();
    if (w < 1 || h < 1 || w > maxSide || h > maxSide) {
        ofLog(OF_LOG_ERROR,
              sizeText(w, h) + "each side must be 1 to " + std::to_string(maxSide) + " pixels");
        return false;
    }
    const size_t rowBytes = 4 * static_cast<size_t>(w);
    if (static_cast<size_t>(h) > std::numeric_limits<size_t>::max() / rowBytes) {
        ofLog(OF_LOG_ERROR, sizeText(w, h) + "its byte count does not fit in memory");
        return false;
    }
    const size_t bytes = rowBytes * static_cast<size_t>(h);

    // Everything is obtained before the canvas changes, so a failure leaves the canvas and
    // the host as they were. The surface memory is left uncleared: the background paint
    // defines every byte. Each failure frees what it holds before the line is made: when
    // memory ran out, the line needs some.
    surfaceMemory = static_cast<unsigned char*>(std::malloc(bytes));
    exportMemory = static_cast<unsigned char*>(std::malloc(bytes));
    if (surfaceMemory == nullptr || exportMemory == nullptr) {
        clear();
        ofLog(OF_LOG_ERROR, sizeText(w, h) + "could not allocate two buffers of " +
                                std::to_string(bytes) + " bytes");
        return false;
    }
    // cairo hands back objects in an error state rather than none: drawn on, they would
    // leave the memory as it was, uninitialised.
    surface = cairo_image_surface_create_for_data(surfaceMemory, CAIRO_FORMAT_ARGB32, w, h,
                                                  static_cast<int>(rowBytes));
    context = cairo_create(surface);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_status(context);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        clear();
        ofLog(OF_LOG_ERROR, sizeText(w, h) + cairo_status_to_string(status));
        return false;
    }
    width = w;
    height = h;
    return true;
}

void ofxCairo::Storage::clear() {
    if (context != nullptr) {
        cairo_destroy(context);
        context = nullptr;
    }
    if (surface != nullptr) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    std::free(surfaceMemory);
    surfaceMemory = nullptr;
    std::free(exportMemory);
    exportMemory = nullptr;
    width = 0;
    height = 0;
}

ofxCairo::~ofxCairo() {
    release();
}

void ofxCairo::release() {
    Storage none;
    takeOver(none);
}

void ofxCairo::takeOver(Storage& storage) {
    std::swap(cairoContext, storage.context);
    std::swap(cairoSurface, storage.surface);
    std::swap(surfacePixels, storage.surfaceMemory);
    std::swap(rgbaPixels, storage.exportMemory);
    width = static_cast<float>(storage.width);
    height = static_cast<float>(storage.height);
    bDrawCairo = cairoContext != nullptr;
    // The storage holds the canvas's old context, surface and memory now.
    storage.clear();
}

size_t ofxCairo::pixelCount() const {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

void ofxCairo::begin(int w, int h) {
    // A second begin starts over; if the new size is refused the canvas stays fresh.
    release();
    Storage storage;
    if (!storage.make(w, h)) {
        return;
    }
    takeOver(storage);
    bMirrorGL = false;
    ofEnableAlphaBlending();
    background();
}

bool ofxCairo::grow(int w, int h) {
    const int oldWidth = getWidth();
    const int oldHeight = getHeight();
    const int newWidth = std::max(oldWidth, w);
    const int newHeight = std::max(oldHeight, h);
    if (cairoContext == nullptr) {
        ofLog(OF_LOG_ERROR, sizeText(newWidth, newHeight) + "the canvas has not begun");
        return false;
    }
    // Drawing stopped at the context's error until the next begin; a new context would
    // quietly start it again.
    if (cairo_status(cairoContext) != CAIRO_STATUS_SUCCESS) {
        ofLog(OF_LOG_ERROR, sizeText(newWidth, newHeight) + "the canvas stopped drawing at " +
                                cairo_status_to_string(cairo_status(cairoContext)));
        return false;
    }
    if (newWidth == oldWidth && newHeight == oldHeight) {
        return true;
    }

    Storage storage;
    if (!storage.make(newWidth, newHeight)) {
        return false;
    }
    cairo_t* context = storage.context;
    // The whole surface as begin paints it, then the old picture over its corner.
    const float* bg = ofBgColorPtr();
    cairo_set_source_rgb(context, bg[0], bg[1], bg[2]);
    cairo_paint(context);
    cairo_surface_flush(storage.surface);
    cairo_surface_flush(cairoSurface);
    const size_t stride = 4 * static_cast<size_t>(newWidth);
    const size_t oldStride = static_cast<size_t>(cairo_image_surface_get_stride(cairoSurface));
    const size_t oldRow = 4 * static_cast<size_t>(oldWidth);
    for (int y = 0; y < oldHeight; ++y) {
        std::memcpy(storage.surfaceMemory + static_cast<size_t>(y) * stride,
                    surfacePixels + static_cast<size_t>(y) * oldStride, oldRow);
    }
    cairo_surface_mark_dirty(storage.surface);

    // What the canvas's calls can change. Face, antialiasing, operator, caps and joins are
    // never set, so the new context's defaults are the old one's.
    cairo_set_source(context, cairo_get_source(cairoContext));
    cairo_set_line_width(context, cairo_get_line_width(cairoContext));
    cairo_matrix_t matrix;
    cairo_get_font_matrix(cairoContext, &matrix);
    cairo_set_font_matrix(context, &matrix);
    cairo_get_matrix(cairoContext, &matrix);
    cairo_set_matrix(context, &matrix);
    const cairo_status_t status = cairo_status(context);
    if (status != CAIRO_STATUS_SUCCESS) {
        // Freed before the line is made, as in make.
        storage.clear();
        ofLog(OF_LOG_ERROR, sizeText(newWidth, newHeight) + cairo_status_to_string(status));
        return false;
    }
    takeOver(storage);
    return true;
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
    if (bDrawCairo && finitePoint(x1, y1) && finitePoint(x2, y2)) {
        strokeWithinLimits(cairoContext, width, height, x1, y1, x2, y2);
    }
}

void ofxCairo::translate(float x, float y) {
    glTranslatef(x, y, 0.0f);
    // A non-finite translation puts the context into an error state for good.
    if (bDrawCairo && finitePoint(x, y)) {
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
    // A text that cannot be placed is not drawn; the transformation is reset all the same.
    if (finitePoint(x, y)) {
        fillTextWithinLimits(cairoContext, text.c_str(), size);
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
