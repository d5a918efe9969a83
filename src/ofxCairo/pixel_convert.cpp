#include "pixel_convert.h"

#include "pixel_convert_paths.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PIXEL_CONVERT_X86 1
#include <immintrin.h>
#endif

namespace pixelconvert {
namespace {

void convertPortable(const unsigned char* argb, unsigned char* rgba, size_t pixelCount) {
    const size_t bytes = pixelCount * 4;
    for (size_t i = 0; i < bytes; i += 4) {
        rgba[i + 0] = argb[i + 2];
        rgba[i + 1] = argb[i + 1];
        rgba[i + 2] = argb[i + 0];
        rgba[i + 3] = 255;
    }
}

bool always() {
    return true;
}

#ifdef PIXEL_CONVERT_X86

// Distributions build for baseline x86-64 (SSE2), which has no byte shuffle; these paths are
// compiled for newer CPUs on their own and chosen at run time. One shuffle swaps red and blue
// and one OR sets alpha, so the loops keep up with memory.

__attribute__((target("ssse3"))) void convertSsse3(const unsigned char* argb, unsigned char* rgba,
                                                   size_t pixelCount) {
    const __m128i swapRedBlue = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    size_t i = 0;
    for (; i + 8 <= pixelCount; i += 8) {
        const auto* in = reinterpret_cast<const __m128i*>(argb + i * 4);
        auto* out = reinterpret_cast<__m128i*>(rgba + i * 4);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, swapRedBlue), opaque));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(b, swapRedBlue), opaque));
    }
    convertPortable(argb + i * 4, rgba + i * 4, pixelCount - i);
}

__attribute__((target("avx2"))) void convertAvx2(const unsigned char* argb, unsigned char* rgba,
                                                 size_t pixelCount) {
    // vpshufb shuffles within each 128-bit lane, so the pattern is the same in both lanes.
    const __m256i swapRedBlue =
        _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                         7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    size_t i = 0;
    for (; i + 16 <= pixelCount; i += 16) {
        const auto* in = reinterpret_cast<const __m256i*>(argb + i * 4);
        auto* out = reinterpret_cast<__m256i*>(rgba + i * 4);
        const __m256i a = _mm256_loadu_si256(in);
        const __m256i b = _mm256_loadu_si256(in + 1);
        _mm256_storeu_si256(out, _mm256_or_si256(_mm256_shuffle_epi8(a, swapRedBlue), opaque));
        _mm256_storeu_si256(out + 1, _mm256_or_si256(_mm256_shuffle_epi8(b, swapRedBlue), opaque));
    }
    // Clean upper register halves before any SSE code runs again, ours or the caller's: GCC
    // leaves them dirty before this tail call, and legacy SSE code then runs at half speed.
    _mm256_zeroupper();
    // Fewer than 16 pixels are left: finish them on the narrower path.
    convertSsse3(argb + i * 4, rgba + i * 4, pixelCount - i);
}

bool hasSsse3() {
    return __builtin_cpu_supports("ssse3");
}

// Also checks that the OS saves the AVX registers, not only that the CPU has them.
bool hasAvx2() {
    return __builtin_cpu_supports("avx2");
}

#endif

} // namespace

const ConvertPath paths[] = {
#ifdef PIXEL_CONVERT_X86
    {"avx2", convertAvx2, hasAvx2},
    {"ssse3", convertSsse3, hasSsse3},
#endif
    {"portable", convertPortable, always},
};
const size_t pathCount = sizeof(paths) / sizeof(paths[0]);

const ConvertPath& selectedPath() {
    // Chosen once: the CPU does not change under a running program.
    static const ConvertPath& chosen = []() -> const ConvertPath& {
        for (size_t i = 0; i + 1 < pathCount; ++i) {
            if (paths[i].available()) {
                return paths[i];
            }
        }
        return paths[pathCount - 1];
    }();
    return chosen;
}

} // namespace pixelconvert

void convertArgbToRgba(const unsigned char* argb, unsigned char* rgba, size_t pixelCount) {
    pixelconvert::selectedPath().convert(argb, rgba, pixelCount);
}
