/*
 * Keeps the background and drawing colours in the shared kit state and sets fixed-function OpenGL
 * state for blending and the 2D projection, in whichever context is current.
 */
#include "ofGraphics.h"

#include "ofState.h"

#include <GL/gl.h>
#include <algorithm>

namespace {

float unit(int component) {
    return std::clamp(static_cast<float>(component) / 255.0f, 0.0f, 1.0f);
}

} // namespace

void ofBackground(int r, int g, int b) {
    float* bg = ofKit().background;
    // Not clamped, unlike the drawing colour: 510 is held as 2.0.
    bg[0] = static_cast<float>(r) / 255.0f;
    bg[1] = static_cast<float>(g) / 255.0f;
    bg[2] = static_cast<float>(b) / 255.0f;
    bg[3] = 1.0f;
}

float* ofBgColorPtr() {
    return ofKit().background;
}

void ofSetColor(int r, int g, int b, int a) {
    float* c = ofKit().color;
    c[0] = unit(r);
    c[1] = unit(g);
    c[2] = unit(b);
    c[3] = unit(a);
    glColor4f(c[0], c[1], c[2], c[3]);
}

const float* ofGetColorPtr() {
    return ofKit().color;
}

void ofEnableAlphaBlending() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ofDisableAlphaBlending() {
    glDisable(GL_BLEND);
}

void ofSetupScreen() {
    const ofState& kit = ofKit();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom gets the height and top gets 0, which makes y grow downwards.
    glOrtho(0.0, kit.width, kit.height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
