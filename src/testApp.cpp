#include "testApp.h"

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <GL/gl.h>
#include <algorithm>
#include <limits>
#include <string>

namespace {

constexpr int backgroundGrey = 90;
constexpr int strokeAlpha = 100;
constexpr float strokeWidth = 3.0f;
constexpr float counterX = 50.0f;
constexpr float counterSize = 125.0f;

// Integer division first: an odd height puts the baseline on the row above the middle.
float counterY() {
    return static_cast<float>(ofGetHeight() / 2);
}

} // namespace

void testApp::setup() {
    ofSetVerticalSync(true);
    // Before begin: the canvas paints its first background with the host's colour.
    ofBackground(backgroundGrey, backgroundGrey, backgroundGrey);
    clickCount = 0;

    canvas.begin(ofGetWidth(), ofGetHeight());
    canvas.setColor(255, 255, 255, 255);
    canvas.fill();
    canvas.drawString(ofToString(clickCount), counterX, counterY(), counterSize);
    canvas.setLineWidth(strokeWidth);

    // Without a canvas (its failure is logged) there is nothing to show; without a texture
    // (the texture logs why) the window shows the background until a growth gets one.
    if (canvas.getPixels() != nullptr &&
        canvasTexture.allocate(ofGetWidth(), ofGetHeight(), GL_RGBA)) {
        canvasTexture.loadData(canvas.getPixels(), ofGetWidth(), ofGetHeight(), GL_RGBA);
    }
}

void testApp::update() {
    growToWindow();
    // At the canvas's own size: a smaller window shows its top-left.
    if (textureHoldsCanvas()) {
        canvasTexture.loadData(canvas.getPixels(), canvas.getWidth(), canvas.getHeight(), GL_RGBA);
    }
}

bool testApp::textureHoldsCanvas() const {
    return canvas.getWidth() > 0 && canvasTexture.getAllocatedWidth() >= canvas.getWidth() &&
           canvasTexture.getAllocatedHeight() >= canvas.getHeight();
}

void testApp::growToWindow() {
    const int canvasWidth = canvas.getWidth();
    const int canvasHeight = canvas.getHeight();
    // Every frame comes here: the common case, a window the canvas covers, asks nothing of
    // the driver.
    if (ofGetWidth() <= canvasWidth && ofGetHeight() <= canvasHeight) {
        return;
    }
    // What the texture and cairo can hold is a hard limit: the canvas grows up to it, and
    // says once why it stops there.
    const int largest = std::min(ofTexture::getMaxSize(), ofxCairo::maxSide);
    // A canvas that never began, or one begun in a window larger than any texture, can never
    // be shown: growing it would only log more.
    if (canvasWidth == 0 || canvasWidth > largest || canvasHeight > largest) {
        return;
    }
    // Beyond the screen nothing can be seen, so the canvas need not go there.
    int w = std::max(canvasWidth, ofGetWidth());
    int h = std::max(canvasHeight, ofGetHeight());
    const int screenWidth = ofGetScreenWidth();
    const int screenHeight = ofGetScreenHeight();
    if (screenWidth > 0) {
        w = std::max(canvasWidth, std::min(w, screenWidth));
    }
    if (screenHeight > 0) {
        h = std::max(canvasHeight, std::min(h, screenHeight));
    }
    if ((w == canvasWidth && h == canvasHeight) || (w == requestedWidth && h == requestedHeight)) {
        return;
    }
    requestedWidth = w;
    requestedHeight = h;

    const int grownWidth = std::max(canvasWidth, std::min(w, largest));
    const int grownHeight = std::max(canvasHeight, std::min(h, largest));
    if (grownWidth != canvasWidth || grownHeight != canvasHeight) {
        // The texture first: it keeps its old storage when it cannot have the new one, and
        // one larger than the canvas does no harm if the canvas then cannot grow.
        const bool textureHolds = canvasTexture.getAllocatedWidth() >= grownWidth &&
                                  canvasTexture.getAllocatedHeight() >= grownHeight;
        if (!textureHolds && !canvasTexture.allocate(grownWidth, grownHeight, GL_RGBA)) {
            return;
        }
        if (!canvas.grow(grownWidth, grownHeight)) {
            return;
        }
    }
    if (grownWidth != w || grownHeight != h) {
        ofLog(OF_LOG_ERROR, "canvas limited to " + std::to_string(grownWidth) + " x " +
                                std::to_string(grownHeight) + ", short of " + std::to_string(w) +
                                " x " + std::to_string(h) +
                                ": no texture or canvas side may exceed " +
                                std::to_string(largest) + " pixels");
    }
}

void testApp::draw() {
    // The canvas turned blending on and left its last colour current; the texels are
    // multiplied by that colour, so both are reset for an exact copy.
    ofDisableAlphaBlending();
    ofSetColor(255, 255, 255, 255);
    canvasTexture.draw(0.0f, 0.0f);
}

void testApp::windowResized(int /*w*/, int /*h*/) {}

void testApp::keyPressed(int /*key*/) {}

void testApp::keyReleased(int /*key*/) {}

void testApp::mouseMoved(int /*x*/, int /*y*/) {}

void testApp::mouseDragged(int x, int y, int /*button*/) {
    canvas.setColor(255, 255, 255, strokeAlpha);
    canvas.line(static_cast<float>(x), static_cast<float>(y), lastPoint.x, lastPoint.y);
    lastPoint.set(static_cast<float>(x), static_cast<float>(y), 0.0f);
}

void testApp::mousePressed(int x, int y, int /*button*/) {
    canvas.background();
    clickCount = nextClickCount(clickCount);
    // A drag may have left the canvas colour translucent.
    canvas.setColor(255, 255, 255, 255);
    canvas.fill();
    canvas.drawString(ofToString(clickCount), counterX, counterY(), counterSize);
    lastPoint.set(static_cast<float>(x), static_cast<float>(y), 0.0f);
}

void testApp::mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}

std::int32_t testApp::nextClickCount(std::int32_t count) {
    // Stops at the largest count rather than wrapping: a counter stuck at its top is less
    // wrong than one that jumps to a negative number or to zero.
    return count < std::numeric_limits<std::int32_t>::max() ? count + 1 : count;
}
