#include "pixel_convert.h"

void convertArgbToRgba(const unsigned char* argb, unsigned char* rgba, size_t pixelCount) {
    const size_t bytes = pixelCount * 4;
    for (size_t i = 0; i < bytes; i += 4) {
        rgba[i + 0] = argb[i + 2];
        rgba[i + 1] = argb[i + 1];
        rgba[i + 2] = argb[i + 0];
        rgba[i + 3] = 255;
    }
}
