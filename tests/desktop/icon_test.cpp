// The icon embedded in the program, against data/cairo-sketch.svg rendered afresh by the same
// renderer the build uses, at every size it carries.
#include "sketchIcon.h"

#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct IconImage {
    unsigned width;
    unsigned height;
    const std::uint32_t* pixels;
};

// The sizes in _NET_WM_ICON's layout, each checked to fit in the data.
std::vector<IconImage> iconImages() {
    std::vector<IconImage> images;
    std::size_t at = 0;
    while (at + 2 <= sketchIconCount) {
        const IconImage image{sketchIcon[at], sketchIcon[at + 1], sketchIcon + at + 2};
        at += 2 + static_cast<std::size_t>(image.width) * image.height;
        if (at > sketchIconCount) {
            ADD_FAILURE() << "a " << image.width << " x " << image.height
                          << " image runs past the data";
            break;
        }
        images.push_back(image);
    }
    EXPECT_EQ(at, sketchIconCount) << "data left after the last image";
    return images;
}

// A premultiplied ARGB32 word as straight alpha, each colour times 255 / alpha, rounded, as
// cairo writes a PNG: the renderer's own PNG holds exactly these.
std::uint32_t straight(std::uint32_t word) {
    const unsigned a = word >> 24;
    if (a == 0) {
        return 0;
    }
    std::uint32_t argb = a << 24;
    for (int shift : {16, 8, 0}) {
        argb |= ((((word >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
    }
    return argb;
}

// The SVG rendered by rsvg-convert at size x size, loaded by cairo: premultiplied words.
std::vector<std::uint32_t> rendered(unsigned size) {
    const std::string png = ::testing::TempDir() + "icon-test-" + std::to_string(getpid()) + "-" +
                            std::to_string(size) + ".png";
    const std::string command = std::string(RSVG_CONVERT_PATH) + " -w " + std::to_string(size) +
                                " -h " + std::to_string(size) + " -o '" + png + "' '" +
                                ICON_SVG_PATH + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    std::remove(png.c_str());
    std::vector<std::uint32_t> words;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_width(surface) == static_cast<int>(size) &&
        cairo_image_surface_get_height(surface) == static_cast<int>(size)) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (unsigned y = 0; y < size; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            words.insert(words.end(), row, row + size);
        }
    } else {
        ADD_FAILURE() << png << " did not load as a " << size << " x " << size << " ARGB image";
    }
    cairo_surface_destroy(surface);
    return words;
}

// The window's four sizes, square, smallest first.
TEST(SketchIcon, CarriesTheWindowSizesInNetWmIconLayout) {
    std::vector<unsigned> sizes;
    for (const IconImage& image : iconImages()) {
        EXPECT_EQ(image.width, image.height);
        sizes.push_back(image.width);
    }
    EXPECT_EQ(sizes, (std::vector<unsigned>{16, 32, 48, 64}));
}

// Every pixel at every size is the renderer's, exactly. cairo loads the PNG premultiplied, and
// rounding that way and back gives the PNG's straight values again.
TEST(SketchIcon, EveryPixelIsTheSvgAsRenderedAtThatSize) {
    for (const IconImage& image : iconImages()) {
        SCOPED_TRACE(std::to_string(image.width) + " pixels");
        const std::vector<std::uint32_t> expected = rendered(image.width);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(image.width) * image.height);
        std::size_t differing = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (image.pixels[i] != straight(expected[i]) && differing++ == 0) {
                first = i;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at (" << first % image.width << ", "
                                 << first / image.width << "): embedded 0x" << std::hex
                                 << image.pixels[first] << ", rendered 0x"
                                 << straight(expected[first]);
    }
}

// What the design fixes, in the SVG's 64 units: transparent outside the canvas, which is grey
// (90) from 4 to 60 with corners rounded by 8, and a white digit whose stem spans x 20 to 27.
// Pixels the canvas's rounded edge half covers or more keep the grey itself: straight alpha,
// not the darker premultiplied value.
TEST(SketchIcon, ShowsTheDesignInStraightAlpha) {
    for (const IconImage& image : iconImages()) {
        const unsigned size = image.width;
        SCOPED_TRACE(std::to_string(size) + " pixels");
        const auto at = [&](unsigned x, unsigned y) { return image.pixels[y * size + x]; };
        EXPECT_EQ(at(0, 0), 0x00000000u);
        EXPECT_EQ(at(size - 1, size - 1), 0x00000000u);
        EXPECT_EQ(at(10 * size / 64, 14 * size / 64), 0xFF5A5A5Au);
        EXPECT_EQ(at(47 * size / 128, 30 * size / 64), 0xFFFFFFFFu);
        unsigned edgePixels = 0;
        // Along the top-left rounded corner, which nothing else overlaps.
        for (unsigned y = 0; y < 12 * size / 64; ++y) {
            for (unsigned x = 0; x < 12 * size / 64; ++x) {
                const std::uint32_t pixel = at(x, y);
                const unsigned alpha = pixel >> 24;
                if (alpha == 0) {
                    EXPECT_EQ(pixel, 0u) << x << ", " << y;
                } else if (alpha >= 128 && alpha < 255) {
                    ++edgePixels;
                    // Rounding to and from premultiplied words moves a colour by at most 1.
                    for (int shift : {16, 8, 0}) {
                        EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), 90, 1)
                            << std::hex << pixel << " at " << std::dec << x << ", " << y;
                    }
                }
            }
        }
        EXPECT_GT(edgePixels, 0u);
    }
}

} // namespace
