// The sketch's frame through the offscreen window, against the floor of the same window
// uploading and drawing an already converted canvas; and the cost of each mouse handler.
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofGraphics.h"
#include "ofTexture.h"
#include "pixel_convert.h"
#include "testApp.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int windowWidth = 1024;
constexpr int windowHeight = 768;

ofAppEglWindow window;

// What the floor app does to its upload buffer each frame before uploading it.
enum class Refill {
    none,    // nothing: the floor
    copy,    // a memcpy from a surface-like buffer: the least any whole-canvas export costs
    convert, // the export's conversion from that buffer, without cairo
};

// The sketch's frame with the canvas taken out: the same upload of 3 MiB and the same draw,
// from a buffer converted once at setup, refilled each frame as asked.
class UploadOnlyApp : public ofBaseApp {
  public:
    explicit UploadOnlyApp(Refill refill)
        : refill(refill), width(ofGetWidth()), height(ofGetHeight()),
          canvasBytes(size_t{static_cast<size_t>(width)} * static_cast<size_t>(height) * 4) {}

    void setup() override {
        ofSetVerticalSync(true);
        argb.assign(canvasBytes, 90);
        for (size_t i = 3; i < canvasBytes; i += 4) {
            argb[i] = 255;
        }
        pixels.resize(canvasBytes);
        convertArgbToRgba(argb.data(), pixels.data(), canvasBytes / 4);
        texture.allocate(width, height, GL_RGBA);
        texture.loadData(pixels.data(), width, height, GL_RGBA);
    }
    void update() override {
        if (refill == Refill::copy) {
            std::memcpy(pixels.data(), argb.data(), canvasBytes);
        } else if (refill == Refill::convert) {
            convertArgbToRgba(argb.data(), pixels.data(), canvasBytes / 4);
        }
        texture.loadData(pixels.data(), width, height, GL_RGBA);
    }
    void draw() override {
        ofDisableAlphaBlending();
        ofSetColor(255, 255, 255, 255);
        texture.draw(0.0f, 0.0f);
    }

  private:
    Refill refill;
    int width;
    int height;
    size_t canvasBytes;
    std::vector<unsigned char> argb;
    std::vector<unsigned char> pixels;
    ofTexture texture;
};

// Starts the app as the program does (setup, update) in a window of the given size, and
// shows its first frame, after which the kit delivers mouse input.
template <typename App, typename... Args> void start(int w, int h, Args... args) {
    window.resize(w, h);
    ofRunApp(new App(args...));
    window.step();
}
template <typename App, typename... Args> void start(Args... args) {
    start<App>(windowWidth, windowHeight, args...);
}

// One frame per iteration, after the first.
void frames(benchmark::State& state) {
    for (auto _ : state) {
        window.step();
    }
}

void frameFloor(benchmark::State& state) {
    start<UploadOnlyApp>(Refill::none);
    frames(state);
}

// What a plain copy of the canvas's bytes adds to a frame, where the caches no longer hold
// its buffers: the least that exporting the whole canvas every frame can cost.
void floorWithCopy(benchmark::State& state) {
    start<UploadOnlyApp>(Refill::copy);
    frames(state);
}

// What the conversion alone adds to a frame.
void floorWithConversion(benchmark::State& state) {
    start<UploadOnlyApp>(Refill::convert);
    frames(state);
}

void sketchFrame(benchmark::State& state) {
    start<testApp>();
    frames(state);
}

// The same two at the sizes of large windows, the canvas as large as the window.
void frameFloorAt(benchmark::State& state) {
    start<UploadOnlyApp>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                         Refill::none);
    frames(state);
}

void sketchFrameAt(benchmark::State& state) {
    start<testApp>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    frames(state);
}

// A repaint of the whole canvas and the counter's digits; each run starts the count at 0, so
// it stays at a few digits.
void mousePressed(benchmark::State& state) {
    start<testApp>();
    for (auto _ : state) {
        window.pressMouse(300, 200, 0);
    }
}

// One stroke per call: a hand-drawn circle, a few pixels per event, as a real drag delivers.
void mouseDragged(benchmark::State& state) {
    start<testApp>();
    window.pressMouse(712, 384, 0);
    constexpr int steps = 360;
    std::vector<int> xs(steps);
    std::vector<int> ys(steps);
    for (int i = 0; i < steps; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / steps;
        xs[i] = static_cast<int>(std::lround(512.0 + 200.0 * std::cos(a)));
        ys[i] = static_cast<int>(std::lround(384.0 + 200.0 * std::sin(a)));
    }
    int i = 0;
    for (auto _ : state) {
        window.dragMouse(xs[i], ys[i]);
        i = (i + 1) % steps;
    }
}

} // namespace

BENCHMARK(frameFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(floorWithCopy)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(floorWithConversion)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(sketchFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(frameFloorAt)
    ->Args({1920, 1080})
    ->Args({2560, 1600})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(sketchFrameAt)
    ->Args({1920, 1080})
    ->Args({2560, 1600})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(mousePressed)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(mouseDragged)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ofSetupOpenGL(&window, windowWidth, windowHeight, OF_WINDOW);
    if (!window.isReady()) {
        return 1;
    }
    benchmark::AddCustomContext("GL renderer",
                                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
