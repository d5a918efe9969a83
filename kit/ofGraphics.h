#pragma once

// Background colour, 0..255 per channel; held as r/255, g/255, b/255, 1.0.
// With automatic clearing on, nothing is cleared here: each frame clears to it.
void ofBackground(int r, int g, int b);
// The background colour as four floats on the 0..1 scale: red, green, blue, alpha.
float* ofBgColorPtr();

// The current drawing colour: each component divided by 255 and clamped to 0..1.
// Also made the OpenGL current colour.
void ofSetColor(int r, int g, int b, int a = 255);
// The current drawing colour as four floats on the 0..1 scale.
const float* ofGetColorPtr();

void ofEnableAlphaBlending(); // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
void ofDisableAlphaBlending();

// One unit per window pixel on z = 0, origin at the top-left corner, y down.
void ofSetupScreen();
