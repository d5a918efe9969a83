#pragma once

#include <cstdint>

// The driver stand-in's display: ticks on an exact grid of CLOCK_MONOTONIC nanoseconds, tick
// k at base + (k - baseTick) * 10^9 / rate. No period is ever added up, so the grid does not
// drift however long the run. A change of rate keeps every tick up to the latest one and
// spaces the ticks after it by the new period: the numbers go on and the phase does not jump,
// as a display does when it switches its mode (or a window moves to another monitor).
class TickGrid {
  public:
    static constexpr std::int64_t nsPerSecond = 1000000000;

    explicit constexpr TickGrid(int hz) : rate(hz) {}

    int hz() const { return rate; }

    std::int64_t tickNs(std::int64_t k) const {
        const std::int64_t n = k - baseTick;
        return baseNs + n / rate * nsPerSecond + n % rate * nsPerSecond / rate;
    }

    // The number of the latest tick at or before this moment.
    std::int64_t tickAtOrBefore(std::int64_t ns) const {
        // A first guess in whole seconds and their rest, which cannot overflow for any uptime;
        // the loops mend what the integer division leaves.
        const std::int64_t since = ns - baseNs;
        std::int64_t k =
            baseTick + since / nsPerSecond * rate + since % nsPerSecond * rate / nsPerSecond;
        while (tickNs(k + 1) <= ns) {
            ++k;
        }
        while (tickNs(k) > ns) {
            --k;
        }
        return k;
    }

    // From the latest tick at or before this moment on, ticks come at the new rate.
    void changeRate(int hz, std::int64_t ns) {
        if (hz == rate) {
            return;
        }
        const std::int64_t latest = tickAtOrBefore(ns);
        baseNs = tickNs(latest);
        baseTick = latest;
        rate = hz;
    }

  private:
    int rate;
    std::int64_t baseTick = 0;
    std::int64_t baseNs = 0;
};
