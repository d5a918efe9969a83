#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

// Exact comparison of two tightly packed RGBA images of w x h pixels, top row first.
// On a mismatch it adds a test failure with the number of differing pixels and the first
// difference, and writes NAME-actual.png, NAME-expected.png and NAME-diff.png into the
// current directory so a person can look. Returns true when the images are equal.
bool expectSamePixels(const unsigned char* actual, const unsigned char* expected, int w, int h,
                      const std::string& name);

// Writes a tightly packed RGBA image as an opaque PNG (alpha is not shown).
void writeRgbaPng(const unsigned char* rgba, int w, int h, const std::string& path);

// cairo's ARGB32 and RGB24 pixels are native-endian 32-bit words, alpha (or nothing) in the
// top byte: this writes `pixels` of them as RGBA, the colour channels as stored and alpha 255.
// The tests' one reading of cairo's layout, independent of the conversion under test.
void rgbaFromArgbWords(const unsigned char* argb, size_t pixels, unsigned char* rgba);

// An ARGB32 or RGB24 image surface as opaque RGBA: the colour channels as stored (so for
// an opaque surface, the plain colour), alpha 255, rows tightly packed, read through the surface's
// own stride.
std::vector<unsigned char> rgbaFromCairo(cairo_surface_t* surface);

// A w x h image of one opaque colour, as the canvas exports it.
std::vector<unsigned char> solidImage(int w, int h, int r, int g, int b);
