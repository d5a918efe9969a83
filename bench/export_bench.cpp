// The per-frame RGBA export against its limit, a memcpy of the same bytes, at the sizes the
// export handles: one pixel, an odd width, the window and a large canvas.
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxCairo.h"
#include "pixel_convert.h"
#include "pixel_convert_paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct Size {
    int w;
    int h;
};
constexpr Size sizes[] = {{1, 1}, {7, 3}, {1024, 768}, {4096, 4096}};

size_t pixelsOf(const benchmark::State& state) {
    return static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
}

// Buffers allocated as the canvas allocates its own, and touched once so that page faults
// stay out of the timing.
struct Buffers {
    explicit Buffers(size_t bytes)
        : in(new unsigned char[bytes]), out(new unsigned char[bytes]), size(bytes) {
        for (size_t i = 0; i < bytes; ++i) {
            in[i] = static_cast<unsigned char>(i * 131u);
        }
        std::memset(out.get(), 0, bytes);
    }
    std::unique_ptr<unsigned char[]> in;
    std::unique_ptr<unsigned char[]> out;
    size_t size;
};

void finish(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The floor: the same bytes read and written with no work on them.
void memcpyBaseline(benchmark::State& state) {
    Buffers b(pixelsOf(state) * 4);
    for (auto _ : state) {
        std::memcpy(b.out.get(), b.in.get(), b.size);
        benchmark::DoNotOptimize(b.out.get());
        benchmark::ClobberMemory();
    }
    finish(state, b.size);
}

void convertWith(benchmark::State& state, pixelconvert::ConvertFn convert) {
    const size_t pixels = pixelsOf(state);
    Buffers b(pixels * 4);
    for (auto _ : state) {
        convert(b.in.get(), b.out.get(), pixels);
        benchmark::DoNotOptimize(b.out.get());
        benchmark::ClobberMemory();
    }
    finish(state, b.size);
}

// What the sketch calls once a frame: flush the surface, convert it into the export buffer.
void getPixels(benchmark::State& state) {
    ofxCairo canvas;
    canvas.begin(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    canvas.setColor(255, 255, 255, 100);
    canvas.line(0.0f, 0.0f, static_cast<float>(state.range(0)), static_cast<float>(state.range(1)));
    // The first export touches the fresh export buffer's pages.
    benchmark::DoNotOptimize(canvas.getPixels());
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.getPixels());
        benchmark::ClobberMemory();
    }
    finish(state, pixelsOf(state) * 4);
}

void addSizes(benchmark::internal::Benchmark* b) {
    for (const Size& s : sizes) {
        b->Args({s.w, s.h});
    }
    b->ArgNames({"w", "h"})->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    // The canvas reaches the host's GL state (blending, colour), so it gets a context as in
    // the program; the export itself does no GL work.
    ofAppEglWindow window;
    ofSetupOpenGL(&window, 16, 16, OF_WINDOW);
    ofBackground(90, 90, 90);

    addSizes(benchmark::RegisterBenchmark("memcpy", memcpyBaseline));
    addSizes(benchmark::RegisterBenchmark("getPixels", getPixels));
    // Each conversion path on its own at the window's size; the portable one, the plain
    // per-byte loop, is the reference at every size.
    for (size_t i = 0; i < pixelconvert::pathCount; ++i) {
        const pixelconvert::ConvertPath& path = pixelconvert::paths[i];
        if (!path.available()) {
            continue;
        }
        auto* b = benchmark::RegisterBenchmark(("path:" + std::string(path.name)).c_str(),
                                               convertWith, path.convert);
        if (i + 1 == pixelconvert::pathCount) {
            addSizes(b);
        } else {
            b->Args({1024, 768})->ArgNames({"w", "h"})->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("conversion path", pixelconvert::selectedPath().name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
