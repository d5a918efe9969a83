// The frame loop's pacing, measured from outside on real windows of the current X display.
// Each case starts one program with the driver stand-in (swap_counter) preloaded, playing
// one kind of driver, waits for its window and a warm-up, then reads over a fixed wall time
// the CPU time of all its threads (/proc/PID/stat) and its buffer swaps (counted by the
// stand-in), and where the stand-in's display has ticks, the share of them no new picture
// met (in all, and by frames in which the program waited in a pacer's way). A run lasts 2 s,
// or 120 of the display's ticks where they take longer.
// The baseline is bare_frame: the same frame in a bare freeglut program, paced the way that
// driver needs: by its swap where the swap waits for the display (or for a queue), with the
// kit clock's plain grid where it does not; at 144 and 240 Hz, the conventional input-first
// loop. Each run of the sketch is paired with one of the bare program under the same driver,
// right before or after it in turn. The sketch is also measured with its window, and so its
// canvas, grown to 1920 x 1080 and 2560 x 1600 (the X screen must hold them). The rate-change
// cases change the display's rate through the stand-in's rate file once warmed up and time
// how long the sketch takes to follow it.
// Every case reports min and max over its runs beside the median, so that a reader can
// take the worst run. BENCH_LONG=1 adds 3-minute runs in retrace and retrace-strict.
#include "stand_in_run.h"

#include <GL/glx.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double measureSeconds = 2.0;
constexpr double longSeconds = 180.0;
// The fewest of the display's ticks a run measures.
constexpr double minimumTicks = 120.0;
// A rate change: watched this long after it, its counts read this often.
constexpr double followWatchSeconds = 5.0;
constexpr double followSampleSeconds = 0.005;
// Followed once no window of this length from then on misses more than this share of its
// ticks: late frames on a busy machine are no failure to follow (the conventional loop, paced
// by its swap alone, has missed 5 % there), a loop held to 60 frames a second on 75 Hz is
// (it misses 20 %).
constexpr double followWindowSeconds = 1.0;
constexpr double followMissedShare = 0.1;
// The fps and share missed after a change are those of its last 2 s.
constexpr double settledSeconds = 2.0;

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One connection held for the whole run, so that the X server never finds itself without
// clients between two cases (it would reset).
XConnection& keepServer() {
    static XConnection connection;
    return connection;
}

struct Subject {
    StandInRun::Setup setup;
    // Where not 0, the display's rate once warmed up (setup.fileRate is the first).
    int changeTo = 0;
    // Where not 0, the measured time instead of measureSeconds.
    double seconds = 0.0;
    // Where not empty, the bare program, run beside each run of the sketch (see reportPair).
    std::vector<std::string> bare = {};
};

// Counts read at one moment while a rate change is followed.
struct Sample {
    double at;
    std::uint64_t swaps;
    std::uint64_t missed;
    std::int64_t tick;
};

// Seconds from the change until no later window of followWindowSeconds misses more than
// followMissedShare of its ticks: the time of the last miss of the last window that did. 0
// when none did; about the whole watch when misses came to its end.
double followSeconds(const std::vector<Sample>& samples, double changedAt) {
    double lastBadMiss = changedAt;
    size_t end = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        while (end < samples.size() && samples[end].at < samples[i].at + followWindowSeconds) {
            ++end;
        }
        if (end == samples.size()) {
            break;
        }
        const auto ticks = static_cast<double>(samples[end].tick - samples[i].tick);
        if (static_cast<double>(samples[end].missed - samples[i].missed) >
            followMissedShare * ticks) {
            for (size_t j = end; j > i; --j) {
                if (samples[j].missed > samples[j - 1].missed) {
                    lastBadMiss = std::max(lastBadMiss, samples[j].at);
                    break;
                }
            }
        }
    }
    return lastBadMiss - changedAt;
}

// After a change of rate: how long the sketch took to follow it, and its rate and share of
// ticks missed over the last seconds of the watch.
void followChange(benchmark::State& state, StandInRun& run, int hz) {
    const SwapCountFile& swaps = run.counts();
    const std::uint64_t changesBefore = swaps.rateChanges();
    std::vector<Sample> samples;
    samples.reserve(static_cast<size_t>(followWatchSeconds / followSampleSeconds) + 16);
    if (!run.rateFile().set(hz)) {
        state.SkipWithError("the rate file could not be written");
        return;
    }
    const auto start = Clock::now();
    while (secondsSince(start) < followWatchSeconds) {
        const TickCount ticks = swaps.ticks();
        samples.push_back({monotonicSeconds(), swaps.swaps(), ticks.missed, ticks.screenTick});
        sleepFor(followSampleSeconds);
    }
    if (swaps.rateChanges() != changesBefore + 1 || samples.empty()) {
        state.SkipWithError("the stand-in did not take the new rate");
        return;
    }
    const double changedAt = static_cast<double>(swaps.rateChangedAtNs()) * 1e-9;
    std::vector<Sample> after;
    for (const Sample& sample : samples) {
        if (sample.at >= changedAt) {
            after.push_back(sample);
        }
    }
    const Sample& last = after.back();
    auto settled = after.begin();
    while (settled != after.end() && settled->at < last.at - settledSeconds) {
        ++settled;
    }
    if (after.size() < 2 || settled == after.end() || settled->tick == last.tick) {
        state.SkipWithError("no frames after the change");
        return;
    }
    state.counters["follow_s"] = followSeconds(after, changedAt);
    state.counters["fps"] =
        static_cast<double>(last.swaps - settled->swaps) / (last.at - settled->at);
    state.counters["missed_share"] = static_cast<double>(last.missed - settled->missed) /
                                     static_cast<double>(last.tick - settled->tick);
}

// What one run of a program did over its measured time.
struct Measured {
    double wall = 0.0;
    double cpu = 0.0;
    double frames = 0.0;
    bool ticked = false;
    double missedShare = 0.0;
    double missedAfterWaitsShare = 0.0;
};

// The program's CPU time, swaps and ticks missed over the measured time; false where it ended.
bool measure(StandInRun& run, double seconds, Measured& out) {
    Program& program = run.program();
    const SwapCountFile& swaps = run.counts();
    const auto start = Clock::now();
    const double cpuAtStart = program.cpuSeconds();
    const std::uint64_t swapsAtStart = swaps.swaps();
    const TickCount ticksAtStart = swaps.ticks();
    sleepFor(seconds);
    const double cpuAtEnd = program.cpuSeconds();
    const std::uint64_t swapsAtEnd = swaps.swaps();
    const TickCount ticksAtEnd = swaps.ticks();
    out.wall = secondsSince(start);
    if (cpuAtStart < 0.0 || cpuAtEnd < 0.0 || !program.running()) {
        return false;
    }
    out.cpu = cpuAtEnd - cpuAtStart;
    out.frames = static_cast<double>(swapsAtEnd - swapsAtStart);
    out.ticked = swaps.tickRate() > 0;
    if (out.ticked) {
        out.missedShare = missedShare(ticksAtStart, ticksAtEnd);
        out.missedAfterWaitsShare = missedAfterWaitsShare(ticksAtStart, ticksAtEnd);
    }
    return true;
}

// One program started under the subject's driver, warmed up and measured; empty where it
// went well, else what went wrong.
std::string runOnce(const StandInRun::Setup& setup, double seconds, Measured& out) {
    StandInRun run(setup);
    if (!run.failure().empty()) {
        return run.failure();
    }
    sleepFor(standInWarmUpSeconds);
    return measure(run, seconds, out) ? "" : "the program ended while it was measured";
}

void report(benchmark::State& state, const Measured& sketch) {
    state.counters["cores"] = sketch.cpu / sketch.wall;
    state.counters["fps"] = sketch.frames / sketch.wall;
    if (sketch.frames > 0.0) {
        state.counters["cpu_ms_per_frame"] = sketch.cpu * 1e3 / sketch.frames;
    }
    if (sketch.ticked) {
        state.counters["missed_share"] = sketch.missedShare;
        state.counters["missed_after_waits_share"] = sketch.missedAfterWaitsShare;
    }
}

// A run of the sketch and one of the bare program under the same driver, one right after the
// other, in turn first: the machine's pace moves by a third from minute to minute here, and
// a pair's two runs share it, so the ratio of each pair is the figure, not two medians taken
// minutes apart.
void reportPair(benchmark::State& state, const Measured& sketch, const Measured& bare) {
    report(state, sketch);
    state.counters["bare_fps"] = bare.frames / bare.wall;
    if (bare.frames > 0.0 && sketch.frames > 0.0) {
        const double bareMs = bare.cpu * 1e3 / bare.frames;
        state.counters["bare_cpu_ms_per_frame"] = bareMs;
        if (bareMs > 0.0) {
            state.counters["cpu_ratio"] = sketch.cpu * 1e3 / sketch.frames / bareMs;
        }
    }
}

void pacing(benchmark::State& state, const Subject& subject, int& turn) {
    // The first connection of the run, and kept: a probe that connected and left would let
    // a server with its default reset restart under the next connection.
    if (!keepServer().connected()) {
        state.SkipWithError("no X display");
        return;
    }
    const double seconds = subject.seconds > 0.0 ? subject.seconds : measureSeconds;
    for (auto _ : state) {
        if (subject.changeTo > 0) {
            StandInRun run(subject.setup);
            if (!run.failure().empty()) {
                state.SkipWithError(run.failure().c_str());
                break;
            }
            sleepFor(standInWarmUpSeconds);
            const auto start = Clock::now();
            followChange(state, run, subject.changeTo);
            state.SetIterationTime(secondsSince(start));
            if (!run.program().running()) {
                state.SkipWithError("the program ended while it was measured");
            }
            continue;
        }
        Measured sketch;
        Measured bare;
        std::string failure;
        if (subject.bare.empty()) {
            failure = runOnce(subject.setup, seconds, sketch);
        } else {
            StandInRun::Setup bareSetup = subject.setup;
            bareSetup.arguments = subject.bare;
            const bool bareFirst = turn++ % 2 == 1;
            failure =
                runOnce(bareFirst ? bareSetup : subject.setup, seconds, bareFirst ? bare : sketch);
            if (failure.empty()) {
                failure = runOnce(bareFirst ? subject.setup : bareSetup, seconds,
                                  bareFirst ? sketch : bare);
            }
        }
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(sketch.wall);
        if (subject.bare.empty()) {
            report(state, sketch);
        } else {
            reportPair(state, sketch, bare);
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

double lowest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
double highest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void addCase(const std::string& name, const Subject& subject, int repetitions = 0) {
    // Which of a pair runs first alternates over the case's runs.
    auto turn = std::make_shared<int>(0);
    auto* added = benchmark::RegisterBenchmark(
        ("pacing/" + name).c_str(),
        [subject, turn](benchmark::State& state) { pacing(state, subject, *turn); });
    added->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", lowest)
        ->ComputeStatistics("max", highest);
    if (repetitions > 0) {
        added->Repetitions(repetitions);
    }
}

const std::vector<std::string> sketch = {SKETCH_PATH};
const std::vector<std::string> barePaced = {BARE_FRAME_PATH, "paced"};
const std::vector<std::string> bareUnpaced = {BARE_FRAME_PATH, "unpaced"};
const std::vector<std::string> bareConventional = {BARE_FRAME_PATH, "conventional"};

void registerCases() {
    // Per driver: the static sketch, each run paired with one of the bare program paced as
    // that driver needs (the bare program reads neither RandR nor the retrace).
    const struct {
        const char* mode;
        const std::vector<std::string>& bare;
        int hz;
    } drivers[] = {
        {"none", barePaced, 60},
        {"honoured", bareUnpaced, 60},
        {"unadvertised", bareUnpaced, 60},
        {"ignored", barePaced, 60},
        {"queued", bareUnpaced, 60},
        {"retrace", bareUnpaced, 60},
        {"retrace-oml", bareUnpaced, 60},
        {"retrace-strict", bareUnpaced, 60},
        {"retrace-strict-oml", bareUnpaced, 60},
        {"honoured75", bareUnpaced, 75},
        {"unreported75", bareUnpaced, 75},
        {"retrace-strict@75", bareUnpaced, 75},
        {"retrace-strict-oml@75", bareUnpaced, 75},
        {"honoured@30-reported", bareUnpaced, 30},
        {"honoured@30", bareUnpaced, 30},
        {"retrace-strict@30-reported", bareUnpaced, 30},
        {"retrace-strict@30", bareUnpaced, 30},
        {"honoured@144-reported", bareConventional, 144},
        {"honoured@144", bareConventional, 144},
        {"retrace-strict@144-reported", bareConventional, 144},
        {"retrace-strict@144", bareConventional, 144},
        {"honoured@240-reported", bareConventional, 240},
        {"honoured@240", bareConventional, 240},
        {"retrace-strict@240-reported", bareConventional, 240},
        {"retrace-strict@240", bareConventional, 240},
    };
    for (const auto& driver : drivers) {
        // At least minimumTicks of the display's: one late frame is then the same share of
        // the ticks at every rate.
        const double seconds = std::max(measureSeconds, minimumTicks / driver.hz);
        addCase("sketch_" + caseName(driver.mode),
                {{sketch, driver.mode}, 0, seconds == measureSeconds ? 0.0 : seconds, driver.bare});
    }
    // Hidden, on Xvfb as it is: the bare program unpaced shows what an unheld loop costs.
    addCase("sketchHidden", {{sketch, "none", 0, true}});
    addCase("bareHidden", {{bareUnpaced, "none", 0, true}});
    // Large windows, where a frame's work under software GL grows with the pixels.
    for (const char* mode : {"none", "retrace-strict"}) {
        for (const auto& size : {std::pair{1920, 1080}, std::pair{2560, 1600}}) {
            addCase("sketch_" + caseName(mode) + "_" + std::to_string(size.first) + "x" +
                        std::to_string(size.second),
                    {{sketch, mode, 0, false, size.first, size.second}});
        }
    }
    // The display's rate from 60 to 75 Hz while the sketch runs, as when its window is moved
    // to another monitor: told by the swaps alone, by RandR (which sends no event of it), by
    // the retrace's rate.
    for (const char* mode :
         {"honoured", "honoured-reported", "retrace-strict", "retrace-strict-oml"}) {
        addCase("change60to75_" + caseName(mode), {{sketch, mode, 60}, 75});
    }
    // The loop paced by its swap alone follows at once: what the watch gives a loop that
    // follows.
    addCase("change60to75_bareConventional_retraceStrict",
            {{bareConventional, "retrace-strict", 60}, 75});
    const char* longRun = std::getenv("BENCH_LONG");
    if (longRun != nullptr && std::strcmp(longRun, "1") == 0) {
        addCase("long_sketch_retrace", {{sketch, "retrace"}, 0, longSeconds}, 1);
        addCase("long_sketch_retraceStrict", {{sketch, "retrace-strict"}, 0, longSeconds}, 1);
        addCase("long_bareConventional_retrace", {{bareConventional, "retrace"}, 0, longSeconds},
                1);
    }
}

} // namespace

int main(int argc, char** argv) {
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("swap control", swapControl());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
