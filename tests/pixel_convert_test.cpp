#include "ofxCairo/pixel_convert.h"
#include "ofxCairo/pixel_convert_paths.h"
#include "pixel_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace pixelconvert {
// Names the path in test output instead of dumping its bytes.
void PrintTo(const ConvertPath& path, std::ostream* os) {
    *os << path.name;
}
} // namespace pixelconvert

namespace {

using pixelconvert::ConvertPath;

// Over any 256 consecutive pixels each channel takes every byte value once (the factors are
// odd, so each channel is a bijection of the pixel index modulo 256), and the channels differ
// from one another, so a swapped or dropped channel shows. Alpha is not 255, so a copied
// alpha shows too.
void fillPattern(unsigned char* argb, size_t pixelCount, unsigned seed) {
    for (size_t p = 0; p < pixelCount; ++p) {
        const unsigned q = static_cast<unsigned>(p) + seed;
        argb[4 * p + 0] = static_cast<unsigned char>(q * 1u + 0u);
        argb[4 * p + 1] = static_cast<unsigned char>(q * 37u + 11u);
        argb[4 * p + 2] = static_cast<unsigned char>(q * 101u + 59u);
        argb[4 * p + 3] = static_cast<unsigned char>(q * 173u + 7u);
    }
}

// The export's definition: cairo's words read the tests' own way, not the code under test's.
std::vector<unsigned char> expectedRgba(const unsigned char* argb, size_t pixelCount) {
    std::vector<unsigned char> rgba(pixelCount * 4);
    rgbaFromArgbWords(argb, pixelCount, rgba.data());
    return rgba;
}

constexpr unsigned char guard = 0xa5;
constexpr size_t guardBytes = 64; // wider than any vector store

// Converts pixelCount pixels starting byteOffset bytes into both buffers, and checks every
// exported byte and that nothing around the export was written.
void checkConversion(pixelconvert::ConvertFn convert, size_t pixelCount, size_t byteOffset,
                     unsigned seed) {
    SCOPED_TRACE("pixels " + std::to_string(pixelCount) + ", offset " + std::to_string(byteOffset) +
                 ", seed " + std::to_string(seed));
    std::vector<unsigned char> in(byteOffset + pixelCount * 4 + guardBytes, 0x3c);
    fillPattern(in.data() + byteOffset, pixelCount, seed);
    const std::vector<unsigned char> inBefore = in;
    std::vector<unsigned char> out(guardBytes + byteOffset + pixelCount * 4 + guardBytes, guard);
    unsigned char* exportStart = out.data() + guardBytes + byteOffset;

    convert(in.data() + byteOffset, exportStart, pixelCount);

    const std::vector<unsigned char> expected = expectedRgba(in.data() + byteOffset, pixelCount);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (exportStart[i] != expected[i]) {
            FAIL() << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): got "
                   << int(exportStart[i]) << ", want " << int(expected[i]);
        }
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const bool inExport =
            i >= guardBytes + byteOffset && i < guardBytes + byteOffset + expected.size();
        if (!inExport && out[i] != guard) {
            FAIL() << "wrote outside the export, at byte "
                   << long(i) - long(guardBytes) - long(byteOffset) << " relative to its start";
        }
    }
    EXPECT_EQ(in, inBefore) << "the source was modified";
}

// Every count up to a few vector widths, then counts on both sides of each width multiple
// (4, 8 and 16 pixels are 16-, 32- and 64-byte blocks), then frame-sized runs.
std::vector<size_t> pixelCounts() {
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 130; ++n) {
        counts.push_back(n);
    }
    for (size_t base : {255u, 256u, 1000u, 1024u, 4096u, 65536u}) {
        for (size_t d = 0; d < 3; ++d) {
            counts.push_back(base - 1 + d);
        }
    }
    counts.push_back(7 * 3);
    counts.push_back(1024 * 768);
    return counts;
}

class ConvertPathTest : public ::testing::TestWithParam<ConvertPath> {
  protected:
    void SetUp() override {
        if (!GetParam().available()) {
            GTEST_SKIP() << "this CPU cannot run the " << GetParam().name << " path";
        }
    }
};

TEST_P(ConvertPathTest, MatchesTheDefinitionForEveryLength) {
    for (size_t n : pixelCounts()) {
        checkConversion(GetParam().convert, n, 0, 0);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

// cairo's rows are 4-byte aligned but need not be vector aligned; the export must not care.
TEST_P(ConvertPathTest, MatchesTheDefinitionAtAnyAlignment) {
    for (size_t offset : {1u, 2u, 3u, 4u, 8u, 12u, 20u, 31u}) {
        for (size_t n : {1u, 7u, 15u, 16u, 17u, 33u, 100u, 1029u}) {
            checkConversion(GetParam().convert, n, offset, static_cast<unsigned>(offset));
            if (HasFatalFailure() || HasNonfatalFailure()) {
                return;
            }
        }
    }
}

// Each channel goes through every byte value at every position within a vector.
TEST_P(ConvertPathTest, PassesEveryByteValueInEveryChannel) {
    for (unsigned seed = 0; seed < 16; ++seed) {
        checkConversion(GetParam().convert, 256 * 3 + 5, 0, seed);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

std::string pathName(const ::testing::TestParamInfo<ConvertPath>& info) {
    return info.param.name;
}

// The vector paths against the portable loop on one long run, byte for byte.
class VectorPathTest : public ConvertPathTest {};

TEST_P(VectorPathTest, AgreesWithThePortableLoop) {
    const ConvertPath& portable = pixelconvert::paths[pixelconvert::pathCount - 1];
    ASSERT_STREQ(portable.name, "portable");
    const size_t n = 4096 * 16 + 13;
    std::vector<unsigned char> in(n * 4);
    fillPattern(in.data(), n, 3);
    std::vector<unsigned char> viaPath(n * 4, 0);
    std::vector<unsigned char> viaPortable(n * 4, 1);
    GetParam().convert(in.data(), viaPath.data(), n);
    portable.convert(in.data(), viaPortable.data(), n);
    EXPECT_TRUE(viaPath == viaPortable);
}

// Every path but the portable loop, which would only be compared with itself. None on CPUs
// other than x86.
INSTANTIATE_TEST_SUITE_P(Paths, VectorPathTest,
                         ::testing::ValuesIn(pixelconvert::paths,
                                             pixelconvert::paths + pixelconvert::pathCount - 1),
                         pathName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorPathTest);

INSTANTIATE_TEST_SUITE_P(Paths, ConvertPathTest,
                         ::testing::ValuesIn(pixelconvert::paths,
                                             pixelconvert::paths + pixelconvert::pathCount),
                         pathName);

// What callers see: the dispatched function gives the defined bytes.
TEST(ConvertArgbToRgba, MatchesTheDefinition) {
    for (size_t n : pixelCounts()) {
        checkConversion(convertArgbToRgba, n, 0, 1);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

// The CPU features the kernel lists for the first processor, read independently of the
// compiler's checks that the code uses.
std::vector<std::string> kernelCpuFlags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.compare(0, 5, "flags") == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::vector<std::string> flags;
            for (std::string flag; words >> flag;) {
                flags.push_back(flag);
            }
            return flags;
        }
    }
    return {};
}

// A broken CPU check would skip a path's tests above and silently fall back to a slower path.
// The kernel lists a vector extension only where the OS also saves its registers.
TEST(ConvertArgbToRgba, UsesTheFastestPathThisCpuRuns) {
    ASSERT_TRUE(std::ifstream("/proc/cpuinfo").good());
    const std::vector<std::string> flags = kernelCpuFlags();
    const auto listed = [&](const std::string& flag) {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    };
    std::vector<std::string> built;
    for (size_t i = 0; i < pixelconvert::pathCount; ++i) {
        const ConvertPath& path = pixelconvert::paths[i];
        built.push_back(path.name);
        const bool portable = built.back() == "portable";
        EXPECT_EQ(path.available(), portable || listed(path.name)) << path.name;
    }
    std::string fastest = "portable";
    for (const char* vector : {"ssse3", "avx2"}) {
        if (listed(vector) && std::find(built.begin(), built.end(), vector) != built.end()) {
            fastest = vector;
        }
    }
    EXPECT_EQ(pixelconvert::selectedPath().name, fastest);
    std::cout << "[          ] conversion path on this CPU: " << pixelconvert::selectedPath().name
              << "\n";
}

} // namespace
