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
#include <vector>

namespace {

constexpr int windowWidth = 1024;
constexpr int windowHeight = 768;

ofAppEglWindow window;

// The sketch's frame with the canvas taken out: the same upload of 3 MiB and the same draw,
// from a buffer converted once at setup. With convertEachFrame it also converts a surface-like
// buffer every frame, as the export does, but without cairo.
class UploadOnlyApp : public ofBaseApp {
  public:
    explicit UploadOnlyApp(bool convertEachFrame) : convertEachFrame(convertEachFrame) {}

    void setup() override {
        ofSetVerticalSync(true);
        const size_t bytes = static_cast<size_t>(windowWidth) * windowHeight * 4;
        argb.assign(bytes, 90);
        pixels.assign(bytes, 90);
        for (size_t i = 3; i < bytes; i += 4) {
            argb[i] = pixels[i] = 255;
        }
        texture.allocate(windowWidth, windowHeight, GL_RGBA);
        texture.loadData(pixels.data(), windowWidth, windowHeight, GL_RGBA);
    }
    void update() override {
        if (convertEachFrame) {
            convertArgbToRgba(argb.data(), pixels.data(), pixels.size() / 4);
        }
        texture.loadData(pixels.data(), windowWidth, windowHeight, GL_RGBA);
    }
    void draw() override {
        ofDisableAlphaBlending();
        ofSetColor(255, 255, 255, 255);
        texture.draw(0.0f, 0.0f);
    }

  private:
    bool convertEachFrame;
    std::vector<unsigned char> argb;
    std::vector<unsigned char> pixels;
    ofTexture texture;
};

// Starts the app as the program does (setup, update) and shows its first frame, after which
// the kit delivers mouse input.
void start(ofBaseApp* app) {
    ofRunApp(app);
    window.step();
}

void frameFloor(benchmark::State& state) {
    start(new UploadOnlyApp(false));
    for (auto _ : state) {
        window.step();
    }
}

// What the conversion alone adds to a frame, where the caches no longer hold its buffers.
void floorWithConversion(benchmark::State& state) {
    start(new UploadOnlyApp(true));
    for (auto _ : state) {
        window.step();
    }
}

void sketchFrame(benchmark::State& state) {
    start(new testApp);
    for (auto _ : state) {
        window.step();
    }
}

// A repaint of the whole canvas and the counter's digits; each run starts the count at 0, so
// it stays at a few digits.
void mousePressed(benchmark::State& state) {
    start(new testApp);
    for (auto _ : state) {
        window.pressMouse(300, 200, 0);
    }
}

// One stroke per call: a hand-drawn circle, a few pixels per event, as a real drag delivers.
void mouseDragged(benchmark::State& state) {
    start(new testApp);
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
BENCHMARK(floorWithConversion)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(sketchFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);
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
