#include "ofAppIcon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace {

// The picture in the SVG's units: a 64 x 64 square.
constexpr double units = 64.0;
constexpr double grey = 90.0 / 255.0;         // the sketch's background
constexpr double strokeAlpha = 100.0 / 255.0; // the sketch's strokes
constexpr double strokeHalfWidth = 2.5;
// A pixel an edge may cross is the mean of samples x samples points: coverage in steps of 1/64.
constexpr int samples = 8;

struct Point {
    double x;
    double y;
};

struct Box {
    double left;
    double top;
    double right;
    double bottom;
};

constexpr Point strokePoints[] = {{37, 50}, {43, 27}, {49, 39}, {55, 14}};
constexpr Point digitOutline[] = {{20, 14}, {27, 14}, {27, 44}, {32, 44}, {32, 50}, {15, 50},
                                  {15, 44}, {20, 44}, {20, 22}, {15, 25}, {15, 19}};
// What each shape covers lies within its box: the stroke's is widened by its half width.
constexpr Box strokeBox{37 - strokeHalfWidth, 14 - strokeHalfWidth, 55 + strokeHalfWidth,
                        50 + strokeHalfWidth};
constexpr Box digitBox{15, 14, 32, 50};

// Whether the point lies farther than reach outside the box.
bool beyond(Point p, const Box& box, double reach) {
    return p.x < box.left - reach || p.x > box.right + reach || p.y < box.top - reach ||
           p.y > box.bottom + reach;
}

double squaredDistanceToSegment(Point p, Point a, Point b) {
    const double vx = b.x - a.x;
    const double vy = b.y - a.y;
    const double t =
        std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    const double dx = p.x - (a.x + t * vx);
    const double dy = p.y - (a.y + t * vy);
    return dx * dx + dy * dy;
}

// The canvas: the rect from 4 to 60 with corners rounded by 8, as a signed distance,
// negative inside.
double canvasDistance(Point p) {
    const double qx = std::abs(p.x - 32) - 20;
    const double qy = std::abs(p.y - 32) - 20;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - 8;
}

// The stroke: round caps and joins, so every point within half the width of the polyline,
// covered once.
double strokeDistance(Point p) {
    double d = squaredDistanceToSegment(p, strokePoints[0], strokePoints[1]);
    for (size_t i = 1; i + 1 < std::size(strokePoints); ++i) {
        d = std::min(d, squaredDistanceToSegment(p, strokePoints[i], strokePoints[i + 1]));
    }
    return std::sqrt(d);
}

// The digit: even-odd crossings of a rightward ray.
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

double digitEdgeDistance(Point p) {
    const size_t n = std::size(digitOutline);
    double d = squaredDistanceToSegment(p, digitOutline[n - 1], digitOutline[0]);
    for (size_t i = 0; i + 1 < n; ++i) {
        d = std::min(d, squaredDistanceToSegment(p, digitOutline[i], digitOutline[i + 1]));
    }
    return std::sqrt(d);
}

// Which shapes cover a point: the same shapes as the distances above, without square roots,
// since this runs for every sample near an edge.
enum Cover { canvas = 1, stroke = 2, digit = 4, covers = 8 };

int coverAt(Point p) {
    int cover = 0;
    const double qx = std::max(std::abs(p.x - 32) - 20, 0.0);
    const double qy = std::max(std::abs(p.y - 32) - 20, 0.0);
    if (qx * qx + qy * qy <= 64) {
        cover |= canvas;
    }
    for (size_t i = 0; i + 1 < std::size(strokePoints) && !beyond(p, strokeBox, 0); ++i) {
        if (squaredDistanceToSegment(p, strokePoints[i], strokePoints[i + 1]) <=
            strokeHalfWidth * strokeHalfWidth) {
            cover |= stroke;
            break;
        }
    }
    if (!beyond(p, digitBox, 0) && inDigit(p)) {
        cover |= digit;
    }
    return cover;
}

// Whether every point within reach of the centre lies on the same side of every shape's edge,
// so that the centre's cover is theirs. Each distance grows by at most the distance moved.
// The boxes spare most points the distances.
bool uniformAround(Point centre, double reach) {
    return std::abs(canvasDistance(centre)) > reach &&
           (beyond(centre, strokeBox, reach) ||
            std::abs(strokeDistance(centre) - strokeHalfWidth) > reach) &&
           (beyond(centre, digitBox, reach) || digitEdgeDistance(centre) > reach);
}

// How many of a pixel's samples have each cover.
using Counts = std::array<unsigned char, covers>;

// Counts the samples of the pixels [x0, x1) x [y0, y1) of a size x size icon: a block no edge
// crosses all at once from its centre, one that an edge may cross in quarters, down to single
// pixels, whose samples are then looked at one by one. Most of the icon is flat, so the
// program's start stays quick.
void countBlock(std::vector<Counts>& counts, int size, int x0, int y0, int x1, int y1) {
    const double scale = units / size;
    const Point centre{(x0 + x1) * 0.5 * scale, (y0 + y1) * 0.5 * scale};
    // Half the block's diagonal: no point of the block is farther from its centre.
    const double reach = 0.5 * std::hypot(x1 - x0, y1 - y0) * scale;
    if (uniformAround(centre, reach)) {
        const int cover = coverAt(centre);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                counts[static_cast<size_t>(y) * size + x][cover] = samples * samples;
            }
        }
        return;
    }
    if (x1 - x0 == 1 && y1 - y0 == 1) {
        Counts& count = counts[static_cast<size_t>(y0) * size + x0];
        for (int sy = 0; sy < samples; ++sy) {
            for (int sx = 0; sx < samples; ++sx) {
                ++count[coverAt(
                    {(x0 + (sx + 0.5) / samples) * scale, (y0 + (sy + 0.5) / samples) * scale})];
            }
        }
        return;
    }
    const int xm = (x0 + x1 + 1) / 2;
    const int ym = (y0 + y1 + 1) / 2;
    countBlock(counts, size, x0, y0, xm, ym);
    if (xm < x1) {
        countBlock(counts, size, xm, y0, x1, ym);
    }
    if (ym < y1) {
        countBlock(counts, size, x0, ym, xm, y1);
    }
    if (xm < x1 && ym < y1) {
        countBlock(counts, size, xm, ym, x1, y1);
    }
}

// The pixel its samples make: their colours, premultiplied, averaged, then made straight.
// Grey and white differ in value only, so one channel does for all three.
std::uint32_t pixelOf(const Counts& count) {
    double value = 0.0;
    double alpha = 0.0;
    for (int cover = 0; cover < covers; ++cover) {
        double v = 0.0;
        double a = 0.0;
        if (cover & canvas) {
            v = grey;
            a = 1.0;
        }
        if (cover & stroke) {
            v = strokeAlpha + v * (1 - strokeAlpha);
            a = strokeAlpha + a * (1 - strokeAlpha);
        }
        if (cover & digit) {
            v = a = 1.0;
        }
        value += count[cover] * v;
        alpha += count[cover] * a;
    }
    value /= samples * samples;
    alpha /= samples * samples;
    const auto channel = [](double unit) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
    };
    const std::uint32_t a = channel(alpha);
    const std::uint32_t c = alpha > 0 ? channel(value / alpha) : 0;
    return a << 24 | c << 16 | c << 8 | c;
}

} // namespace

std::vector<std::uint32_t> ofAppIconPixels(int size) {
    if (size <= 0) {
        return {};
    }
    std::vector<Counts> counts(static_cast<size_t>(size) * static_cast<size_t>(size));
    countBlock(counts, size, 0, 0, size, size);
    std::vector<std::uint32_t> pixels;
    pixels.reserve(counts.size());
    for (const auto& count : counts) {
        pixels.push_back(pixelOf(count));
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
