#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The environment variables that tell the preloaded driver stand-in (swap_counter.cpp)
// where to count and which driver to play.
inline constexpr char swapCountVariable[] = "SKETCH_SWAP_COUNT_FILE";
inline constexpr char driverModeVariable[] = "SKETCH_DRIVER_MODE";
// A file holding the display's rate in whole hertz, which the stand-in reads again while the
// program runs (see swap_counter.cpp).
inline constexpr char driverRateVariable[] = "SKETCH_DRIVER_RATE_FILE";

// What the stand-in counts in the program it is loaded into. Each field is only ever added
// to (or, for the interval, stored) with one atomic operation, so reading any field at any
// moment is safe on both sides.
struct DriverCounters {
    // glXSwapBuffers calls.
    std::uint64_t swaps;
    // clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME) on the main thread: the kit pacer's
    // waits, as nothing else of the program sleeps that way there.
    std::uint64_t pacerWaits;
    // XPending on the main thread: freeglut's event poll and the kit's watcher call it once
    // or more each turn of the loop, so this tells a turning loop from a blocked one.
    std::uint64_t loopTurns;
    // glXSwapIntervalEXT calls the stand-in took, and the last interval given (-1: none yet).
    std::uint64_t intervalCalls;
    std::int64_t lastInterval;
    // Swaps that slept for a tick of the display before they returned.
    std::uint64_t waitingSwaps;
    // Where the mode has ticks (0 where it has none): their rate, the swaps whose picture met
    // one, the number of the tick the latest of them met, and the ticks skipped between two
    // such swaps (per swap, tick - previous tick - 1 where that is positive).
    std::uint64_t tickRate;
    std::uint64_t tickedSwaps;
    std::int64_t screenTick;
    std::uint64_t missedTicks;
    // Of the missed ticks, those of swaps whose frame held one of the waits pacerWaits counts
    // (since the previous swap): the ticks the program's own waits may have cost.
    std::uint64_t missedAfterWaits;
    // Changes of the display's rate read from the rate file, and the CLOCK_MONOTONIC time in
    // ns at which the latest one was taken (the grid's new period runs from the tick before).
    std::uint64_t rateChanges;
    std::int64_t rateChangedAtNs;
};

// The stand-in's ticks at one moment. Its fields are read one after another, so a swap in
// between may count in one and not the next: a reader's share is off by a tick at most.
struct TickCount {
    std::int64_t screenTick;
    std::uint64_t missed;
    std::uint64_t missedAfterWaits;
    std::uint64_t swaps;
};

// Ticks elapsed from one count to a later one, and the share of them no new picture met.
inline std::int64_t ticksBetween(const TickCount& from, const TickCount& to) {
    return to.screenTick - from.screenTick;
}
inline double missedShare(const TickCount& from, const TickCount& to) {
    const std::int64_t elapsed = ticksBetween(from, to);
    return elapsed > 0 ? static_cast<double>(to.missed - from.missed) / static_cast<double>(elapsed)
                       : 0.0;
}
// The same for the ticks missed by frames that held a wait of the program's own.
inline double missedAfterWaitsShare(const TickCount& from, const TickCount& to) {
    const std::int64_t elapsed = ticksBetween(from, to);
    return elapsed > 0 ? static_cast<double>(to.missedAfterWaits - from.missedAfterWaits) /
                             static_cast<double>(elapsed)
                       : 0.0;
}

// The file through which the stand-in reports: one DriverCounters that both sides map, so
// counting costs the program a single add and the reader can look at any moment, even
// while the program runs.
class SwapCountFile {
  public:
    SwapCountFile() {
        std::string name = (std::filesystem::temp_directory_path() / "swaps-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            return;
        }
        filePath = name;
        if (ftruncate(fd, sizeof(DriverCounters)) == 0) {
            void* shared =
                mmap(nullptr, sizeof(DriverCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (shared != MAP_FAILED) {
                counters = static_cast<DriverCounters*>(shared);
                __atomic_store_n(&counters->lastInterval, -1, __ATOMIC_RELAXED);
            }
        }
        close(fd);
    }
    ~SwapCountFile() {
        if (counters != nullptr) {
            munmap(counters, sizeof(DriverCounters));
        }
        if (!filePath.empty()) {
            std::remove(filePath.c_str());
        }
    }
    SwapCountFile(const SwapCountFile&) = delete;
    SwapCountFile& operator=(const SwapCountFile&) = delete;

    bool ready() const { return counters != nullptr; }
    std::uint64_t swaps() const { return load(counters->swaps); }
    std::uint64_t pacerWaits() const { return load(counters->pacerWaits); }
    std::uint64_t loopTurns() const { return load(counters->loopTurns); }
    std::uint64_t intervalCalls() const { return load(counters->intervalCalls); }
    std::int64_t lastInterval() const { return load(counters->lastInterval); }
    std::uint64_t waitingSwaps() const { return load(counters->waitingSwaps); }
    std::uint64_t tickRate() const { return load(counters->tickRate); }
    std::uint64_t rateChanges() const { return load(counters->rateChanges); }
    std::int64_t rateChangedAtNs() const { return load(counters->rateChangedAtNs); }
    TickCount ticks() const {
        return {load(counters->screenTick), load(counters->missedTicks),
                load(counters->missedAfterWaits), load(counters->tickedSwaps)};
    }
    // NAME=value for the counted program's environment.
    std::string environmentEntry() const { return std::string(swapCountVariable) + "=" + filePath; }

  private:
    template <typename T> static T load(const T& field) {
        return __atomic_load_n(&field, __ATOMIC_RELAXED);
    }

    std::string filePath;
    DriverCounters* counters = nullptr;
};

// NAME=value that makes the stand-in play this driver: a kind (none, honoured, unadvertised,
// ignored, retrace, retrace-strict, queued), then optionally -oml, @HZ and -reported, as in
// retrace-strict-oml@75 or honoured@144-reported; or one of the older names honoured75 and
// unreported75 (see swap_counter.cpp).
inline std::string driverModeEntry(const std::string& mode) {
    return std::string(driverModeVariable) + "=" + mode;
}
