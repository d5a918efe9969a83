#include "ofxCairo.h"

#include "cairo_limits.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "pixel_convert.h"

#include <GL/gl.h>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <limits>

// bFill is never cleared and bMirrorGL never set by anything, so text is always filled and
// the GL side is never mirrored: both flags are kept for the member layout and otherwise ignored.

namespace {

// cairo refuses image surfaces with a side above this.
constexpr int kMaxSide = 32767;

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
