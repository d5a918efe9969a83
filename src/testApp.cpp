#include "testApp.h"

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofUtils.h"

#include <GL/gl.h>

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

    canvasTexture.allocate(ofGetWidth(), ofGetHeight(), GL_RGBA);
    canvasTexture.loadData(canvas.getPixels(), ofGetWidth(), ofGetHeight(), GL_RGBA);
}

void testApp::update() {
    // The canvas keeps its setup size whatever the window does: uploading at the window's
    // size would skew rows when it shrinks and read past the export buffer when it grows.
    canvasTexture.loadData(canvas.getPixels(), canvas.getWidth(), canvas.getHeight(), GL_RGBA);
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
    ++clickCount;
    // A drag may have left the canvas colour translucent.
    canvas.setColor(255, 255, 255, 255);
    canvas.fill();
    canvas.drawString(ofToString(clickCount), counterX, counterY(), counterSize);
    lastPoint.set(static_cast<float>(x), static_cast<float>(y), 0.0f);
}

void testApp::mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
