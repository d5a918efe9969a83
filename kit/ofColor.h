#pragma once

// A colour on the kit's 0..255 scale; opaque white unless told otherwise.
struct ofColor {
    float r = 255.0f;
    float g = 255.0f;
    float b = 255.0f;
    float a = 255.0f;

    ofColor() = default;
    ofColor(float red, float green, float blue, float alpha = 255.0f)
        : r(red), g(green), b(blue), a(alpha) {}
};
