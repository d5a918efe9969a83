// From a motion to its stroke on screen, measured from outside on a real window of the
// current X display. Once the program has drawn for the warm-up, with a button held, the
// pointer is moved by XTest at random moments; each motion's new segment is waited for at its
// middle pixel, read back from the window with XGetImage, until it turns from the grey canvas
// to the stroke's colour. The points follow a snake over fresh canvas, clear of the click
// counter's digits and of every earlier stroke, so the pixel read can only change for this
// segment. The subjects are the sketch and bare_frame's conventional input-first loop (the
// same frame and strokes in a bare freeglut and cairo program, swapping at an interval of 1),
// the baseline; in none also that loop held to the display's rate. Each plays against the
// driver stand-in (swap_counter) in one mode: none (Xvfb: on screen at the swap), honoured (on
// screen at the swap, which returns at the next tick), retrace and retrace-oml (on screen at the
// next tick after the swap), retrace-strict and retrace-strict-oml (on screen at the first tick
// after the rendering is finished), at 60 Hz and one at 75; where the display has ticks the
// stand-in also counts those that got no new picture while measured, and the periods are of its
// rate. The sketch is also measured with its window, and so its canvas, grown to 1920 x 1080 and
// 2560 x 1600 in retrace-strict (the X screen must hold them).
#include "stand_in_run.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int samplesPerRun = 150;
// The pauses between motions spread over two periods of a 60 Hz display whatever the mode,
// so that every subject meets the same moments.
constexpr double pauseSpanMs = 2.0 * 1000.0 / 60.0;
// The drag colour, white at alpha 100 over the grey 90: 90 + 165 * 100 / 255.
constexpr int grey = 90;
constexpr int strokeLow = 150;
constexpr int strokeHigh = 160;
constexpr double sampleDeadlineSeconds = 2.0;

// The snake: rows of 20-pixel segments from x 200 to 1000, 12 pixels apart, above the
// counter's digits (which start below y 290 in a 768-pixel-high window); each row is joined
// to the next by a vertical segment at its end. A segment's middle is 10 pixels from its
// ends and 6 or more from any other stroke; the strokes are 3 pixels wide.
constexpr int left = 200;
constexpr int right = 1000;
constexpr int step = 20;
constexpr int top = 30;
constexpr int rowGap = 12;
constexpr int rows = 21;

struct Point {
    int x;
    int y;
};

// The n-th point of the snake (0 is where the button goes down).
Point snakePoint(int n) {
    const int perRow = (right - left) / step + 1;
    const int row = n / perRow;
    const int along = n % perRow;
    const int x = row % 2 == 0 ? left + along * step : right - along * step;
    return {x, top + row * rowGap};
}
constexpr int snakeLength = rows * ((right - left) / step + 1);

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The grey level (red channel) of one pixel of the window; -1 when it cannot be read.
int pixelAt(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<int>((pixel >> 16) & 0xff);
}

// One connection held for the whole run, so that the X server never finds itself without
// clients between two cases (it would reset).
Display* keptDisplay() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

bool waitForSwaps(const SwapCountFile& swaps, std::uint64_t beyond) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (swaps.swaps() <= beyond && Clock::now() < end) {
        sleepFor(0.005);
    }
    return swaps.swaps() > beyond;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void latency(benchmark::State& state, const StandInRun::Setup& subject) {
    Display* display = keptDisplay();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (display == nullptr ||
        !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        state.SkipWithError("no X display, or it has no XTest");
        return;
    }
    // The same moments in each run, so that the subjects meet the same phases.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> pause(0.0, pauseSpanMs / 1000.0);
    for (auto _ : state) {
        StandInRun run(subject);
        if (!run.failure().empty()) {
            state.SkipWithError(run.failure().c_str());
            break;
        }
        Program& program = run.program();
        const SwapCountFile& swaps = run.counts();
        const XWindow window = run.window();
        // The button goes down at the snake's start once frames come (at the window's size);
        // the sketch then clears its canvas and counts, which a few frames later is on screen.
        if (!waitForSwaps(swaps, swaps.swaps() + 2)) {
            state.SkipWithError("the program drew no frame");
            break;
        }
        sleepFor(standInWarmUpSeconds);
        const Point start = snakePoint(0);
        XTestFakeMotionEvent(display, DefaultScreen(display), start.x, start.y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        if (!waitForSwaps(swaps, swaps.swaps() + 3)) {
            state.SkipWithError("the program stopped drawing after the press");
            break;
        }

        std::vector<double> ms;
        ms.reserve(samplesPerRun);
        const auto measured = Clock::now();
        const std::uint64_t swapsAtStart = swaps.swaps();
        const TickCount ticksAtStart = swaps.ticks();
        std::string failure;
        Point last = start;
        for (int n = 1; n <= samplesPerRun && n < snakeLength && failure.empty(); ++n) {
            const Point next = snakePoint(n);
            const int midX = (last.x + next.x) / 2;
            const int midY = (last.y + next.y) / 2;
            if (pixelAt(display, window, midX, midY) != grey) {
                failure = "the middle of a new segment was not fresh canvas";
                break;
            }
            sleepFor(pause(random));
            const auto sent = Clock::now();
            XTestFakeMotionEvent(display, DefaultScreen(display), next.x, next.y, CurrentTime);
            XFlush(display);
            int seen = grey;
            while ((seen = pixelAt(display, window, midX, midY)) == grey &&
                   msSince(sent) < sampleDeadlineSeconds * 1e3) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const double took = msSince(sent);
            if (seen < strokeLow || seen > strokeHigh) {
                failure = "a segment's middle became " + std::to_string(seen) +
                          ", not the stroke's colour";
                break;
            }
            ms.push_back(took);
            last = next;
        }
        const double seconds = msSince(measured) / 1e3;
        const std::uint64_t frames = swaps.swaps() - swapsAtStart;
        const TickCount ticksAtEnd = swaps.ticks();
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        if (!failure.empty() || !program.running()) {
            state.SkipWithError(failure.empty() ? "the program ended while measured"
                                                : failure.c_str());
            break;
        }
        double total = 0.0;
        for (double m : ms) {
            total += m;
        }
        state.SetIterationTime(total / 1e3);
        const double median = percentile(ms, 0.5);
        const double p99 = percentile(ms, 0.99);
        state.counters["median_ms"] = median;
        state.counters["p99_ms"] = p99;
        const double periodMs =
            1000.0 / (swaps.tickRate() > 0 ? static_cast<double>(swaps.tickRate()) : 60.0);
        state.counters["median_periods"] = median / periodMs;
        state.counters["p99_periods"] = p99 / periodMs;
        state.counters["samples"] = static_cast<double>(ms.size());
        state.counters["fps"] = static_cast<double>(frames) / seconds;
        // Only where the stand-in's display has ticks.
        if (swaps.tickRate() > 0) {
            state.counters["missed_share"] = missedShare(ticksAtStart, ticksAtEnd);
            state.counters["ticks"] = static_cast<double>(ticksBetween(ticksAtStart, ticksAtEnd));
        }
    }
}

double lowest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
double highest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void addCase(const std::string& name, const StandInRun::Setup& subject) {
    benchmark::RegisterBenchmark(("latency/" + name).c_str(),
                                 [subject](benchmark::State& state) { latency(state, subject); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", lowest)
        ->ComputeStatistics("max", highest);
}

void registerCases() {
    const std::vector<std::string> sketch = {SKETCH_PATH};
    const std::vector<std::string> conventional = {BARE_FRAME_PATH, "conventional"};
    // Per driver: the sketch, and the conventional loop against the same driver.
    for (const char* mode : {"none", "honoured", "retrace", "retrace-oml", "retrace-strict",
                             "retrace-strict-oml", "retrace-strict@75"}) {
        addCase("sketch_" + caseName(mode), {sketch, mode});
        addCase("bareConventional_" + caseName(mode), {conventional, mode});
    }
    // Where nothing waits, the conventional loop runs as fast as the machine lets it; the same
    // loop with a cap at the display's rate shows what a loop held to that rate, as the sketch
    // is, gets there.
    addCase("bareConventionalHeld_none", {{BARE_FRAME_PATH, "conventional-held"}, "none"});
    // Large windows, where a frame's work under software GL grows with the pixels.
    for (const auto& size : {std::pair{1920, 1080}, std::pair{2560, 1600}}) {
        addCase("sketch_retraceStrict_" + std::to_string(size.first) + "x" +
                    std::to_string(size.second),
                {sketch, "retrace-strict", 0, false, size.first, size.second});
    }
}

} // namespace

int main(int argc, char** argv) {
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
