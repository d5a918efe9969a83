#include "ofxCairo.h"

#include "cairo_limits.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "pixel_convert.h"

#include <GL/gl.h>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// bFill is never cleared and bMirrorGL never set by anything, so text is always filled and
// the GL side is never mirrored: both flags are kept for the member layout and otherwise ignored.

namespace {

std::string sizeText(int w, int h) {
    return "canvas size " + std::to_string(w) + " x " + std::to_string(h) + " refused: ";
}

// An ARGB32 surface over the memory, rows 4 x w bytes apart, and a context on it; or the
// status cairo failed with, and neither. cairo hands back objects in an error state rather
// than none: drawn on, they would leave the memory as it was, uninitialised.
cairo_status_t createSurface(unsigned char* memory, int w, int h, cairo_surface_t*& surface,
                             cairo_t*& context) {
    surface = cairo_image_surface_create_for_data(memory, CAIRO_FORMAT_ARGB32, w, h, 4 * w);
    context = cairo_create(surface);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_status(context);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        surface = nullptr;
        context = nullptr;
    }
    return status;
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

    unsigned char* surfaceMemory = nullptr;
    unsigned char* exportMemory = nullptr;
    if (!allocateBuffers(w, h, surfaceMemory, exportMemory)) {
        return;
    }
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
    const cairo_status_t status = createSurface(surfaceMemory, w, h, surface, context);
    if (status != CAIRO_STATUS_SUCCESS) {
        // The buffers go before the line is made: when memory ran out, the line needs some.
        std::free(surfaceMemory);
        std::free(exportMemory);
        ofLog(OF_LOG_ERROR, sizeText(w, h) + cairo_status_to_string(status));
        return;
    }

    bDrawCairo = true;
    bMirrorGL = false;
    ofEnableAlphaBlending();
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    surfacePixels = surfaceMemory;
    rgbaPixels = exportMemory;
    cairoSurface = surface;
    cairoContext = context;
    background();
}

bool ofxCairo::allocateBuffers(int w, int h, unsigned char*& surfaceMemory,
                               unsigned char*& exportMemory) {
    surfaceMemory = nullptr;
    exportMemory = nullptr;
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

    // Both buffers are obtained before anything else changes, so a failure leaves the
    // canvas and the host as they were. The surface memory is left uncleared: the
    // background paint defines every byte.
    surfaceMemory = static_cast<unsigned char*>(std::malloc(bytes));
    exportMemory = static_cast<unsigned char*>(std::malloc(bytes));
    if (surfaceMemory == nullptr || exportMemory == nullptr) {
        std::free(surfaceMemory);
        std::free(exportMemory);
        surfaceMemory = nullptr;
        exportMemory = nullptr;
        ofLog(OF_LOG_ERROR, sizeText(w, h) + "could not allocate two buffers of " +
                                std::to_string(bytes) + " bytes");
        return false;
    }
    return true;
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

    unsigned char* surfaceMemory = nullptr;
    unsigned char* exportMemory = nullptr;
    if (!allocateBuffers(newWidth, newHeight, surfaceMemory, exportMemory)) {
        return false;
    }
    const int stride = 4 * newWidth;
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
    cairo_status_t status = createSurface(surfaceMemory, newWidth, newHeight, surface, context);
    if (status == CAIRO_STATUS_SUCCESS) {
        // The whole surface as begin paints it, then the old picture over its corner.
        const float* bg = ofBgColorPtr();
        cairo_set_source_rgb(context, bg[0], bg[1], bg[2]);
        cairo_paint(context);
        cairo_surface_flush(surface);
        cairo_surface_flush(cairoSurface);
        const size_t oldStride = static_cast<size_t>(cairo_image_surface_get_stride(cairoSurface));
        const size_t oldRow = 4 * static_cast<size_t>(oldWidth);
        for (int y = 0; y < oldHeight; ++y) {
            std::memcpy(surfaceMemory + static_cast<size_t>(y) * static_cast<size_t>(stride),
                        surfacePixels + static_cast<size_t>(y) * oldStride, oldRow);
        }
        cairo_surface_mark_dirty(surface);

        // What the canvas's calls can change. Face, antialiasing, operator, caps and joins
        // are never set, so the new context's defaults are the old one's.
        cairo_set_source(context, cairo_get_source(cairoContext));
        cairo_set_line_width(context, cairo_get_line_width(cairoContext));
        cairo_matrix_t matrix;
        cairo_get_font_matrix(cairoContext, &matrix);
        cairo_set_font_matrix(context, &matrix);
        cairo_get_matrix(cairoContext, &matrix);
        cairo_set_matrix(context, &matrix);
        status = cairo_status(context);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        // Freed before the line is made, as in begin.
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        std::free(surfaceMemory);
        std::free(exportMemory);
        ofLog(OF_LOG_ERROR, sizeText(newWidth, newHeight) + cairo_status_to_string(status));
        return false;
    }

    release();
    bDrawCairo = true;
    width = static_cast<float>(newWidth);
    height = static_cast<float>(newHeight);
    surfacePixels = surfaceMemory;
    rgbaPixels = exportMemory;
    cairoSurface = surface;
    cairoContext = context;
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
