#include "ofFramePacer.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t nsPerSecond = 1000000000;

std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

} // namespace

ofFramePacer::ofFramePacer(double hz) : periodNs(0) {
    setRate(hz);
}

void ofFramePacer::setRate(double hz) {
    if (!std::isfinite(hz) || hz < 1.0 || hz > 1000.0) {
        hz = defaultRate;
    }
    periodNs = static_cast<std::int64_t>(std::llround(static_cast<double>(nsPerSecond) / hz));
}

double ofFramePacer::getRate() const {
    return static_cast<double>(nsPerSecond) / static_cast<double>(periodNs);
}

void ofFramePacer::waitForNextTick() {
    const std::int64_t now = monotonicNow();
    if (anchorNs < 0) {
        anchorNs = now;
    }
    const std::int64_t ticks = (now - anchorNs) / periodNs + 1;
    const std::int64_t target = anchorNs + ticks * periodNs;
    timespec until{};
    until.tv_sec = static_cast<time_t>(target / nsPerSecond);
    until.tv_nsec = static_cast<long>(target % nsPerSecond);
    // Absolute time: a signal that wakes the sleep early does not shift the grid.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
