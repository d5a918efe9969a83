#include "ofFramePacer.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t nsPerSecond = 1000000000;

// A swap that waits for the display returns a period after the one before, give or take the
// scheduler's lateness at either end; a share below the period allows for a little of it.
constexpr double pacedShare = 0.95;

class MonotonicClock : public ofFramePacer::Clock {
  public:
    std::int64_t nowNs() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
    }
    void sleepUntilNs(std::int64_t ns) override {
        timespec until{};
        until.tv_sec = static_cast<time_t>(ns / nsPerSecond);
        until.tv_nsec = static_cast<long>(ns % nsPerSecond);
        // Absolute time: a signal that wakes the sleep early does not shift the grid.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

MonotonicClock monotonicClock;

} // namespace

ofFramePacer::ofFramePacer(double hz, Clock* clock)
    : clock(clock != nullptr ? clock : &monotonicClock) {
    setRate(hz);
}

void ofFramePacer::setRate(double hz) {
    if (!std::isfinite(hz) || hz < 1.0 || hz > 1000.0) {
        hz = defaultRate;
    }
    const auto period =
        static_cast<std::int64_t>(std::llround(static_cast<double>(nsPerSecond) / hz));
    if (period != periodNs) {
        periodNs = period;
        // What the swaps showed was measured against the old period.
        startLook(firstLookFrames);
    }
}

double ofFramePacer::getRate() const {
    return static_cast<double>(nsPerSecond) / static_cast<double>(periodNs);
}

std::int64_t ofFramePacer::now() {
    return clock->nowNs();
}

void ofFramePacer::waitForNextTick() {
    const std::int64_t t = now();
    if (anchorNs < 0) {
        anchorNs = t;
    }
    const std::int64_t ticks = (t - anchorNs) / periodNs + 1;
    clock->sleepUntilNs(anchorNs + ticks * periodNs);
}

void ofFramePacer::frameDone(bool swapped) {
    const std::int64_t t = now();
    if (!swapped) {
        // Nothing was shown, so nothing held this turn; the next interval starts afresh.
        freeSince = -1;
        return;
    }
    const bool measured = freeSince >= 0;
    if (measured) {
        noteInterval(t - freeSince);
    }
    bool wait = false;
    if (lookLeft > 0) {
        lookLeft -= measured ? 1 : 0;
        if (lookLeft == 0) {
            holding = !intervalsShowPacing();
            framesHeld = 0;
            wait = holding;
        }
    } else if (!holding) {
        // Frames that came too fast: as many free ones as at the start decide whether the swap
        // has stopped waiting, or the machine was only late to wake up after some of its
        // swaps. They cost nothing where the swap still waits.
        if (!intervalsShowPacing()) {
            startLook(firstLookFrames);
        }
    } else if (++framesHeld < framesBetweenLooks) {
        wait = true;
    } else {
        startLook(lookFrames);
    }
    if (wait) {
        waitForNextTick();
        ++waits;
        freeSince = -1;
    } else {
        freeSince = t;
    }
}

void ofFramePacer::noteInterval(std::int64_t ns) {
    intervals[nextInterval] = ns;
    nextInterval = (nextInterval + 1) % kept;
    intervalCount = intervalCount < kept ? intervalCount + 1 : kept;
}

bool ofFramePacer::intervalAtLeastPaced(std::int64_t ns) const {
    return static_cast<double>(ns) >= pacedShare * static_cast<double>(periodNs);
}

bool ofFramePacer::intervalsShowPacing() const {
    if (intervalCount == 0) {
        return false;
    }
    // The mean is the span of the frames over their count, so lateness at either end cancels
    // out; the median ignores a few late ones in the middle. Frames show a swap that waits for
    // the display when either comes to a period.
    std::int64_t sorted[kept] = {};
    std::int64_t sum = 0;
    for (int i = 0; i < intervalCount; ++i) {
        sum += intervals[i];
        // Insertion into the sorted part: a handful of values.
        int j = i;
        for (; j > 0 && sorted[j - 1] > intervals[i]; --j) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = intervals[i];
    }
    const std::int64_t median = (sorted[(intervalCount - 1) / 2] + sorted[intervalCount / 2]) / 2;
    return intervalAtLeastPaced(sum / intervalCount) || intervalAtLeastPaced(median);
}

void ofFramePacer::startLook(int intervalsToSee) {
    intervalCount = 0;
    nextInterval = 0;
    lookLeft = intervalsToSee;
    framesHeld = 0;
}
