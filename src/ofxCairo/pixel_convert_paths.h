#pragma once

// The conversion's implementations, exposed so tests and benchmarks can run each one.
// Callers use convertArgbToRgba (pixel_convert.h), which picks the fastest of these once.

#include <cstddef>

namespace pixelconvert {

using ConvertFn = void (*)(const unsigned char* argb, unsigned char* rgba, size_t pixelCount);

struct ConvertPath {
    const char* name;
    ConvertFn convert;
    // Whether this CPU can run it; the portable path always can.
    bool (*available)();
};

// Every path built into this binary, fastest first; the last is the portable loop.
extern const ConvertPath paths[];
extern const size_t pathCount;

// The path convertArgbToRgba uses on this CPU.
const ConvertPath& selectedPath();

} // namespace pixelconvert
