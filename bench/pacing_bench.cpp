// The frame loop's pacing, measured from outside on real windows of the current X display.
// Each case starts one program with the driver stand-in (swap_counter) preloaded, playing
// one kind of driver, waits for its window and a warm-up, then reads over a fixed wall time
// the CPU time of all its threads (/proc/PID/stat) and its buffer swaps (counted by the
// stand-in), and where the stand-in's display has ticks, the share of them no new picture
// met (in all, and by frames in which the program waited in a pacer's way). The baseline is
// bare_frame: the same frame in a bare freeglut program, paced the way that driver needs: by
// its swap where the swap waits for the display (or for a queue), with the kit clock's plain
// grid where it does not. The sketch is also measured with its window, and so its canvas,
// grown to 1920 x 1080 and 2560 x 1600 (the X screen must hold them).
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
    // The window's size once it is up; 0 keeps the size the program opens with.
    int width;
    int height;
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
        const std::string id = std::to_string(window);
        if (subject.hidden && !runTool("xdotool windowunmap --sync " + id)) {
            state.SkipWithError("xdotool could not unmap the window");
            break;
        }
        if (subject.width > 0 &&
            (!runTool("xdotool windowmove --sync " + id + " 0 0") ||
             !runTool("xdotool windowsize --sync " + id + " " + std::to_string(subject.width) +
                      " " + std::to_string(subject.height)))) {
            state.SkipWithError("xdotool could not move or resize the window");
            break;
        }
        sleepFor(warmUpSeconds);

        const auto start = Clock::now();
        const double cpuAtStart = program.cpuSeconds();
        const std::uint64_t swapsAtStart = swaps.swaps();
        const TickCount ticksAtStart = swaps.ticks();
        sleepFor(measureSeconds);
        const double cpuAtEnd = program.cpuSeconds();
        const std::uint64_t swapsAtEnd = swaps.swaps();
        const TickCount ticksAtEnd = swaps.ticks();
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
        if (swaps.tickRate() > 0) {
            state.counters["missed_share"] = missedShare(ticksAtStart, ticksAtEnd);
            state.counters["missed_after_waits_share"] =
                missedAfterWaitsShare(ticksAtStart, ticksAtEnd);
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
PACING_CASE(sketch_none, {SKETCH_PATH}, "none", false, 0, 0);
PACING_CASE(bare_none, {BARE_FRAME_PATH, "paced"}, "none", false, 0, 0);
PACING_CASE(sketch_honoured, {SKETCH_PATH}, "honoured", false, 0, 0);
PACING_CASE(bare_honoured, {BARE_FRAME_PATH, "unpaced"}, "honoured", false, 0, 0);
PACING_CASE(sketch_unadvertised, {SKETCH_PATH}, "unadvertised", false, 0, 0);
PACING_CASE(bare_unadvertised, {BARE_FRAME_PATH, "unpaced"}, "unadvertised", false, 0, 0);
PACING_CASE(sketch_ignored, {SKETCH_PATH}, "ignored", false, 0, 0);
PACING_CASE(bare_ignored, {BARE_FRAME_PATH, "paced"}, "ignored", false, 0, 0);
PACING_CASE(sketch_honoured75, {SKETCH_PATH}, "honoured75", false, 0, 0);
PACING_CASE(bare_honoured75, {BARE_FRAME_PATH, "unpaced"}, "honoured75", false, 0, 0);
PACING_CASE(sketch_unreported75, {SKETCH_PATH}, "unreported75", false, 0, 0);
PACING_CASE(bare_unreported75, {BARE_FRAME_PATH, "unpaced"}, "unreported75", false, 0, 0);
PACING_CASE(sketch_retrace, {SKETCH_PATH}, "retrace", false, 0, 0);
PACING_CASE(bare_retrace, {BARE_FRAME_PATH, "unpaced"}, "retrace", false, 0, 0);
PACING_CASE(sketch_retraceOml, {SKETCH_PATH}, "retrace-oml", false, 0, 0);
PACING_CASE(bare_retraceOml, {BARE_FRAME_PATH, "unpaced"}, "retrace-oml", false, 0, 0);
PACING_CASE(sketch_queued, {SKETCH_PATH}, "queued", false, 0, 0);
PACING_CASE(bare_queued, {BARE_FRAME_PATH, "unpaced"}, "queued", false, 0, 0);
// Hidden, on Xvfb as it is: the bare program unpaced shows what an unheld loop costs.
PACING_CASE(sketchHidden, {SKETCH_PATH}, "none", true, 0, 0);
PACING_CASE(bareHidden, {BARE_FRAME_PATH, "unpaced"}, "none", true, 0, 0);
// Large windows, where a frame's work under software GL grows with the pixels.
PACING_CASE(sketch_none_1920x1080, {SKETCH_PATH}, "none", false, 1920, 1080);
PACING_CASE(sketch_retrace_1920x1080, {SKETCH_PATH}, "retrace", false, 1920, 1080);
PACING_CASE(sketch_none_2560x1600, {SKETCH_PATH}, "none", false, 2560, 1600);
PACING_CASE(sketch_retrace_2560x1600, {SKETCH_PATH}, "retrace", false, 2560, 1600);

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
