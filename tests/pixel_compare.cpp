/*
 * Compares RGBA test images byte for byte and turns a mismatch into pictures a person can inspect.
 * expectSamePixels scans both buffers, then builds a diff image and sends all three pictures
 * through writeRgbaPng. rgbaFromCairo goes the other way, handing each surface row to
 * rgbaFromArgbWords so that stride padding never reaches the result. The RGBA buffers share one
 * layout, four bytes per pixel with no gaps between rows, and offsetOf is the index into it.
 * Nothing is kept between calls, but a repeated name writes to the same files.
 */
#include "pixel_compare.h"

#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Widens before multiplying, so a large image does not overflow int. With w = 10, pixel (2, 1)
// starts at byte (1 * 10 + 2) * 4 = 48.
size_t offsetOf(int x, int y, int w) {
    return (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
}

// Alpha counts too, so a pixel can differ although both written PNGs look alike there.
bool samePixel(const unsigned char* a, const unsigned char* b) {
    return std::memcmp(a, b, 4) == 0;
}

std::string rgbaText(const unsigned char* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

} // namespace

void writeRgbaPng(const unsigned char* rgba, int w, int h, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // A failed surface has null data; then no file is written, but the surface is still released.
    if (data != nullptr) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = rgba + offsetOf(x, y, w);
                // Red 255, green 128, blue 0 becomes 0x00ff8000; RGB24 ignores the top byte, which
                // drops alpha.
                row[x] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
            }
        }
        // cairo must be told that its pixels were changed directly before it reads them again.
        cairo_surface_mark_dirty(surface);
        cairo_surface_write_to_png(surface, path.c_str());
    }
    cairo_surface_destroy(surface);
}

void rgbaFromArgbWords(const unsigned char* argb, size_t pixels, unsigned char* rgba) {
    for (size_t i = 0; i < pixels; ++i) {
        // Read as the word cairo defines, whatever the byte order; rows need not be aligned.
        uint32_t word = 0;
        std::memcpy(&word, argb + i * 4, sizeof word);
        // The cast keeps the low byte: 0xff336699 gives 0x33, 0x66, 0x99.
        rgba[i * 4 + 0] = static_cast<unsigned char>(word >> 16);
        rgba[i * 4 + 1] = static_cast<unsigned char>(word >> 8);
        rgba[i * 4 + 2] = static_cast<unsigned char>(word);
        rgba[i * 4 + 3] = 255;
    }
}

std::vector<unsigned char> rgbaFromCairo(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Null data skips the loop and leaves the buffer zeroed, alpha included.
    for (int y = 0; y < h && data != nullptr; ++y) {
        rgbaFromArgbWords(data + static_cast<size_t>(y) * stride, static_cast<size_t>(w),
                          rgba.data() + offsetOf(0, y, w));
    }
    return rgba;
}

bool expectSamePixels(const unsigned char* actual, const unsigned char* expected, int w, int h,
                      const std::string& name) {
    if (actual == nullptr || expected == nullptr) {
        ADD_FAILURE() << name << ": no " << (actual == nullptr ? "actual" : "expected")
                      << " pixels to compare";
        return false;
    }
    size_t differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = offsetOf(x, y, w);
            if (!samePixel(actual + i, expected + i)) {
                // The scan runs row by row from the top, so this is the topmost difference, and
                // the leftmost in its row.
                if (differing == 0) {
                    firstX = x;
                    firstY = y;
                }
                ++differing;
            }
        }
    }
    if (differing == 0) {
        return true;
    }

    // The diff shows the expected picture dimmed, with every differing pixel in red.
    std::vector<unsigned char> diff(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < diff.size(); i += 4) {
        if (samePixel(actual + i, expected + i)) {
            // A quarter of 255 is 63, so no dimmed channel comes near the red of 255.
            diff[i + 0] = expected[i + 0] / 4;
            diff[i + 1] = expected[i + 1] / 4;
            diff[i + 2] = expected[i + 2] / 4;
        } else {
            diff[i + 0] = 255;
            diff[i + 1] = 0;
            diff[i + 2] = 0;
        }
        diff[i + 3] = 255;
    }
    writeRgbaPng(actual, w, h, name + "-actual.png");
    writeRgbaPng(expected, w, h, name + "-expected.png");
    writeRgbaPng(diff.data(), w, h, name + "-diff.png");

    const size_t first = offsetOf(firstX, firstY, w);
    ADD_FAILURE() << name << ": " << differing << " of " << static_cast<size_t>(w) * h
                  << " pixels differ; first at (" << firstX << ", " << firstY << "): actual "
                  << rgbaText(actual + first) << ", expected " << rgbaText(expected + first)
                  << ". Wrote " << name << "-actual.png, " << name << "-expected.png, " << name
                  << "-diff.png";
    return false;
}

std::vector<unsigned char> solidImage(int w, int h, int r, int g, int b) {
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Only the low eight bits are kept, so 256 would become 0.
        rgba[i + 0] = static_cast<unsigned char>(r);
        rgba[i + 1] = static_cast<unsigned char>(g);
        rgba[i + 2] = static_cast<unsigned char>(b);
        rgba[i + 3] = 255;
    }
    return rgba;
}
