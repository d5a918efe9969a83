#pragma once

#include <cstddef>

// Converts little-endian cairo ARGB32 pixels (bytes B, G, R, A) to opaque RGBA bytes:
// R, G, B copied unchanged, alpha set to 255. The buffers must not overlap.
void convertArgbToRgba(const unsigned char* argb, unsigned char* rgba, size_t pixelCount);
