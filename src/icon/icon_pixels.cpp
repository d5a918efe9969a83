// Build-time tool: writes a C++ source with the window's icon in _NET_WM_ICON's layout, read
// from PNGs that rsvg-convert rendered from the SVG, so that the program reads no file.
// Usage: icon_pixels OUTPUT.cpp PNG...
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The PNG's pixels as 0xAARRGGBB, straight alpha as the file stores them, rows from the top.
bool readPng(const char* path, unsigned& width, unsigned& height,
             std::vector<std::uint32_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "icon_pixels: %s: %s\n", path, image.message);
        return false;
    }
    // 8-bit sRGB formats keep the file's straight alpha (only the linear ones premultiply).
    image.format = PNG_FORMAT_RGBA;
    width = image.width;
    height = image.height;
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "icon_pixels: %s: %s\n", path, image.message);
        png_image_free(&image);
        return false;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const png_byte* p = &bytes[i * 4];
        pixels[i] = static_cast<std::uint32_t>(p[3]) << 24 |
                    static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 |
                    p[2];
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_pixels OUTPUT.cpp PNG...\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by the build from data/cairo-sketch.svg; edit the SVG, not this.\n"
                      "#include \"sketchIcon.h\"\n\n"
                      "const std::uint32_t sketchIcon[] = {\n");
    bool ok = true;
    for (int i = 2; i < argc && ok; ++i) {
        unsigned width = 0;
        unsigned height = 0;
        std::vector<std::uint32_t> pixels;
        ok = readPng(argv[i], width, height, pixels);
        if (ok) {
            std::fprintf(out, "    %u, %u,", width, height);
            for (std::size_t p = 0; p < pixels.size(); ++p) {
                std::fprintf(out, "%s0x%08X,", p % 8 == 0 ? "\n    " : " ",
                             static_cast<unsigned>(pixels[p]));
            }
            std::fprintf(out, "\n");
        }
    }
    std::fprintf(
        out, "};\nconst std::size_t sketchIconCount = sizeof sketchIcon / sizeof *sketchIcon;\n");
    if (std::fclose(out) != 0 || !ok) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
