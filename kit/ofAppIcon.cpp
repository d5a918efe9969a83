#include "ofAppIcon.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The picture in the SVG's units: a 64 x 64 square.
constexpr double units = 64.0;
constexpr double grey = 90.0 / 255.0;         // the sketch's background
constexpr double strokeAlpha = 100.0 / 255.0; // the sketch's strokes
constexpr double strokeHalfWidth = 2.5;
// Each pixel is the mean of samples x samples points: coverage in steps of 1/64.
constexpr int samples = 8;

struct Point {
    double x;
    double y;
};

constexpr Point strokePoints[] = {{37, 50}, {43, 27}, {49, 39}, {55, 14}};
constexpr Point digitOutline[] = {{20, 14}, {27, 14}, {27, 44}, {32, 44}, {32, 50}, {15, 50},
                                  {15, 44}, {20, 44}, {20, 22}, {15, 25}, {15, 19}};

// The rect from 4 to 60 with corners rounded by 8.
bool inCanvas(Point p) {
    if (p.x < 4 || p.x > 60 || p.y < 4 || p.y > 60) {
        return false;
    }
    const double dx = std::max({12 - p.x, 0.0, p.x - 52});
    const double dy = std::max({12 - p.y, 0.0, p.y - 52});
    return dx * dx + dy * dy <= 64;
}

double distanceToSegment(Point p, Point a, Point b) {
    const double vx = b.x - a.x;
    const double vy = b.y - a.y;
    const double t =
        std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// Round caps and joins: every point within half the width of the polyline, covered once.
bool inStroke(Point p) {
    for (size_t i = 0; i + 1 < std::size(strokePoints); ++i) {
        if (distanceToSegment(p, strokePoints[i], strokePoints[i + 1]) <= strokeHalfWidth) {
            return true;
        }
    }
    return false;
}

// Even-odd crossings of a rightward ray.
bool inDigit(Point p) {
    bool inside = false;
    const size_t n = std::size(digitOutline);
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point a = digitOutline[i];
        const Point b = digitOutline[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

std::uint32_t channel(double unit) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

} // namespace

std::vector<std::uint32_t> ofAppIconPixels(int size) {
    std::vector<std::uint32_t> pixels;
    if (size <= 0) {
        return pixels;
    }
    pixels.reserve(static_cast<size_t>(size) * static_cast<size_t>(size));
    const double scale = units / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Premultiplied sums: grey and white differ in value only, so one channel does.
            double value = 0.0;
            double alpha = 0.0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const Point p{(x + (sx + 0.5) / samples) * scale,
                                  (y + (sy + 0.5) / samples) * scale};
                    double v = 0.0;
                    double a = 0.0;
                    if (inCanvas(p)) {
                        v = grey;
                        a = 1.0;
                    }
                    if (inStroke(p)) {
                        v = strokeAlpha + v * (1 - strokeAlpha);
                        a = strokeAlpha + a * (1 - strokeAlpha);
                    }
                    if (inDigit(p)) {
                        v = a = 1.0;
                    }
                    value += v;
                    alpha += a;
                }
            }
            const std::uint32_t a = channel(alpha / (samples * samples));
            const std::uint32_t c = alpha > 0 ? channel(value / alpha) : 0;
            pixels.push_back(a << 24 | c << 16 | c << 8 | c);
        }
    }
    return pixels;
}

std::vector<unsigned long> ofAppIconProperty() {
    std::vector<unsigned long> property;
    for (int size : ofAppIconSizes) {
        property.push_back(static_cast<unsigned long>(size));
        property.push_back(static_cast<unsigned long>(size));
        for (std::uint32_t pixel : ofAppIconPixels(size)) {
            property.push_back(pixel);
        }
    }
    return property;
}
