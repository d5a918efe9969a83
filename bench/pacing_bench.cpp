// The frame loop's pacing, measured from outside on real windows of the current X display.
// Each case starts one program with the driver stand-in (swap_counter) preloaded, playing
// one kind of driver, waits for its window and a warm-up, then reads over a fixed wall time
// the CPU time of all its threads (/proc/PID/stat) and its buffer swaps (counted by the
// stand-in). The baseline is bare_frame: the same frame in a bare freeglut program, paced
// the way that driver needs: by its swap where the swap waits for the display, with
// the kit clock's plain grid where it does not.
#include "bench_program.h"
#include "swap_count_file.h"
#include "x11_harness.h"

#include <GL/glx.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double warmUpSeconds = 1.5;
constexpr double measureSeconds = 2.5;

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One connection held for the whole run, so that the X server never finds itself without
// clients between two cases (it would reset).
XConnection& keepServer() {
    static XConnection connection;
    return connection;
}

struct Subject {
    std::vector<std::string> arguments;
    // The driver the stand-in plays (see swap_counter.cpp).
    const char* driver;
    bool hidden;
};

void pacing(benchmark::State& state, const Subject& subject) {
    // The first connection of the run, and kept: a probe that connected and left would let
    // a server with its default reset restart under the next connection.
    if (!keepServer().connected()) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        // A connection per case: its list of windows at start holds any earlier case's window
        // that the server has not destroyed yet.
        XConnection x;
        SwapCountFile swaps;
        if (!x.connected() || !swaps.ready()) {
            state.SkipWithError("no X connection or no swap count file");
            break;
        }
        Program program(subject.arguments,
                        {"LD_PRELOAD=" SWAP_COUNTER_PATH, swaps.environmentEntry(),
                         driverModeEntry(subject.driver)});
        const XWindow window = program.started() ? x.waitForNewWindow(10.0) : 0;
        if (window == 0) {
            state.SkipWithError("the program showed no window");
            break;
        }
        if (subject.hidden && !runTool("xdotool windowunmap --sync " + std::to_string(window))) {
            state.SkipWithError("xdotool could not unmap the window");
            break;
        }
        sleepFor(warmUpSeconds);

        const auto start = Clock::now();
        const double cpuAtStart = program.cpuSeconds();
        const std::uint64_t swapsAtStart = swaps.swaps();
        sleepFor(measureSeconds);
        const double cpuAtEnd = program.cpuSeconds();
        const std::uint64_t swapsAtEnd = swaps.swaps();
        const double wall = secondsSince(start);
        if (cpuAtStart < 0.0 || cpuAtEnd < 0.0 || !program.running()) {
            state.SkipWithError("the program ended while it was measured");
            break;
        }

        state.SetIterationTime(wall);
        const double cpu = cpuAtEnd - cpuAtStart;
        const auto frames = static_cast<double>(swapsAtEnd - swapsAtStart);
        state.counters["cores"] = cpu / wall;
        state.counters["fps"] = frames / wall;
        if (frames > 0.0) {
            state.counters["cpu_ms_per_frame"] = cpu * 1e3 / frames;
        }
    }
}

// The swap-control extensions the display offers; without any, nothing but the program's
// own pacing limits its frame rate.
std::string swapControl() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return "no display";
    }
    std::string found;
    const char* all = glXQueryExtensionsString(display, DefaultScreen(display));
    std::istringstream names(all != nullptr ? all : "");
    for (std::string name; names >> name;) {
        if (name == "GLX_EXT_swap_control" || name == "GLX_MESA_swap_control" ||
            name == "GLX_SGI_swap_control") {
            found += (found.empty() ? "" : " ") + name;
        }
    }
    XCloseDisplay(display);
    return found.empty() ? "none" : found;
}

} // namespace

#define PACING_CASE(name, ...)                                                                     \
    BENCHMARK_CAPTURE(pacing, name, Subject{__VA_ARGS__})                                          \
        ->UseManualTime()                                                                          \
        ->Iterations(1)                                                                            \
        ->Unit(benchmark::kMillisecond)

// Per driver: the static sketch, and the bare program paced as that driver needs.
PACING_CASE(sketch_none, {SKETCH_PATH}, "none", false);
PACING_CASE(bare_none, {BARE_FRAME_PATH, "paced"}, "none", false);
PACING_CASE(sketch_honoured, {SKETCH_PATH}, "honoured", false);
PACING_CASE(bare_honoured, {BARE_FRAME_PATH, "unpaced"}, "honoured", false);
PACING_CASE(sketch_unadvertised, {SKETCH_PATH}, "unadvertised", false);
PACING_CASE(bare_unadvertised, {BARE_FRAME_PATH, "unpaced"}, "unadvertised", false);
PACING_CASE(sketch_ignored, {SKETCH_PATH}, "ignored", false);
PACING_CASE(bare_ignored, {BARE_FRAME_PATH, "paced"}, "ignored", false);
PACING_CASE(sketch_honoured75, {SKETCH_PATH}, "honoured75", false);
PACING_CASE(bare_honoured75, {BARE_FRAME_PATH, "unpaced"}, "honoured75", false);
// Hidden, on Xvfb as it is: the bare program unpaced shows what an unheld loop costs.
PACING_CASE(sketchHidden, {SKETCH_PATH}, "none", true);
PACING_CASE(bareHidden, {BARE_FRAME_PATH, "unpaced"}, "none", true);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("swap control", swapControl());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
