#include "ofFrameClock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <functional>

namespace {

constexpr std::int64_t nsPerSecond = 1000000000;
constexpr std::int64_t nsPerMs = 1000000;

// The first frames of a look run free: a driver that queues two swaps has filled its queue by
// then, and its swaps wait from the next one on.
constexpr int freeLookFrames = 2;
// A look that finds no room to shift its frames (work near the period) gives up after this.
constexpr int longestLook = 24;
// The first look after a verdict to hold comes soon, to confirm it; then they are far apart,
// since a look's free frames run above the rate where nothing waits.
constexpr int framesToConfirm = 60;
constexpr int framesBetweenLooks = 600;

// The margin before the retrace: it covers the scheduler's lateness and work beyond the
// estimate. A missed retrace grows it at once; it shrinks slowly, so that misses stay rare.
constexpr std::int64_t firstMargin = 2 * nsPerMs;
constexpr std::int64_t leastMargin = nsPerMs;
constexpr std::int64_t marginShrink = 1000;

// Where the retrace is learned from the swaps, the grid moves by at most this share of a
// period a frame: a swap that stopped waiting cannot pull the rate far before the next look.
constexpr double mostCorrection = 0.005;

class MonotonicClock : public ofFrameClock::Clock {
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
        // Absolute time: a signal that wakes the sleep early does not move the target.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

MonotonicClock monotonicClock;

std::int64_t periodOf(double hz) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(nsPerSecond) / hz));
}

bool knownRate(double hz) {
    return std::isfinite(hz) && hz >= 1.0 && hz <= 1000.0;
}

// The median of a few values, sorted in place.
std::int64_t median(std::int64_t* values, int count) {
    std::sort(values, values + count);
    return (values[(count - 1) / 2] + values[count / 2]) / 2;
}

std::int64_t spread(const std::int64_t* values, int count) {
    const auto [low, high] = std::minmax_element(values, values + count);
    return *high - *low;
}

} // namespace

ofFrameClock::ofFrameClock(Clock* clock) : clock(clock != nullptr ? clock : &monotonicClock) {
    guessNs = periodOf(defaultRate);
    setPeriod(guessNs);
    margin = firstMargin;
    startLook(true);
}

void ofFrameClock::setPeriod(std::int64_t ns) {
    periodNs = std::max<std::int64_t>(ns, 1);
}

void ofFrameClock::setReportedRate(double hz) {
    const std::int64_t guess = periodOf(knownRate(hz) ? hz : defaultRate);
    reportedRate = knownRate(hz);
    if (guess == guessNs) {
        return;
    }
    guessNs = guess;
    if (!driverKnowsRate) {
        // Another display, or the same one changed: what the swaps showed is of the old one.
        setPeriod(guess);
        mode = Mode::hold;
        startLook(true);
    }
}

void ofFrameClock::setDriverRate(double hz) {
    driverKnowsRate = knownRate(hz);
    if (driverKnowsRate) {
        setPeriod(periodOf(hz));
    }
}

void ofFrameClock::driverRetrace(std::int64_t ns) {
    driverKnowsRetrace = true;
    anchorNs = ns;
}

std::int64_t ofFrameClock::now() {
    return clock->nowNs();
}

double ofFrameClock::getRate() const {
    return static_cast<double>(nsPerSecond) / static_cast<double>(periodNs);
}

std::int64_t ofFrameClock::nextTickAfter(std::int64_t t) const {
    if (anchorNs < 0) {
        return t;
    }
    const std::int64_t since = t - anchorNs;
    const std::int64_t ticks = since >= 0 ? since / periodNs + 1 : -((-since) / periodNs);
    return anchorNs + ticks * periodNs;
}

void ofFrameClock::waitForNextTick() {
    const std::int64_t t = now();
    if (plainAnchorNs < 0) {
        plainAnchorNs = t;
    }
    const std::int64_t ticks = (t - plainAnchorNs) / periodNs + 1;
    clock->sleepUntilNs(plainAnchorNs + ticks * periodNs);
}

void ofFrameClock::startLook(bool measureAfter) {
    phase = Phase::look;
    measureAfterLook = measureAfter;
    frameInPhase = 0;
    unshiftedCount = shiftedCount = 0;
}

int ofFrameClock::nextLookAfter(Mode before) const {
    // A verdict to hold is confirmed soon: held on top of a swap that waits, the loop would
    // lose frames. One to run just in time has passed a look and a measure, and every look
    // costs frames just in time some latency.
    return mode == Mode::hold && before != Mode::hold ? framesToConfirm : framesBetweenLooks;
}

std::int64_t ofFrameClock::measurePause() const {
    // Long enough to stand out of the work's variation on a busy machine; a waiting swap still
    // absorbs it where the work leaves a quarter of the period.
    return guessNs / 4;
}

std::int64_t ofFrameClock::workEstimate() const {
    if (workCount == 0) {
        return 0;
    }
    // A high percentile: the second longest of the latest frames. The mean would make every
    // other frame late; the longest would hold one rare frame against all the others.
    std::int64_t sorted[kept] = {};
    std::copy(work, work + workCount, sorted);
    std::sort(sorted, sorted + workCount, std::greater<>());
    return sorted[std::min(1, workCount - 1)];
}

void ofFrameClock::noFrame() {
    // Nothing was shown: the time without frames is nobody's interval, and a look or a measure
    // goes on from scratch once frames come again.
    if (phase == Phase::look) {
        startLook(measureAfterLook);
    } else if (phase == Phase::measure) {
        frameInPhase = 0;
        returnCount = 0;
    }
    aimedTickNs = -1;
    holdTickNs = -1;
    shifted = false;
}

void ofFrameClock::frameShown(const Frame& frame) {
    const std::int64_t clearBlock = frame.clearReturnNs - frame.clearCallNs;
    const std::int64_t swapBlock = frame.swapReturnNs - frame.swapCallNs;
    // Where the frame waited for the display: in the swap, or, for drivers that defer the wait,
    // in the next frame's first call on the drawable, which this frame's clear was.
    const std::int64_t shown = swapBlock >= clearBlock ? frame.swapReturnNs : frame.clearReturnNs;
    work[nextWork] = std::max<std::int64_t>(frame.swapCallNs - frame.startNs - clearBlock, 0);
    nextWork = (nextWork + 1) % kept;
    workCount = std::min(workCount + 1, kept);

    switch (phase) {
    case Phase::look:
        learnFromLook(frame, shown);
        break;
    case Phase::measure:
        learnFromMeasure(shown);
        break;
    case Phase::steady:
        if (mode == Mode::justInTime) {
            followRetrace(frame);
        }
        if (++framesSinceLook >= framesUntilLook) {
            startLook(false);
        }
        break;
    }

    // When the next frame starts.
    const std::int64_t t = now();
    const bool free =
        (phase == Phase::look && frameInPhase < freeLookFrames) || phase == Phase::measure;
    std::int64_t start = t;
    std::int64_t tick = -1;
    if (mode == Mode::hold) {
        // The clock's own ticks, one a frame. A frame that ran late starts at once and the
        // ticks follow it, so no frame waits for a tick it has already missed; so do a look's
        // free frames, so that a driver's queue they filled stays full for the frames after.
        holdTickNs =
            free || holdTickNs < 0 || holdTickNs + periodNs < t ? t : holdTickNs + periodNs;
        tick = holdTickNs;
        start = holdTickNs;
    } else {
        // Just in time for the retrace after the one this frame is shown at. A swap that
        // waited returned just after that retrace; one that did not (a driver that queues
        // swaps or defers its wait) is shown at the first retrace after it returned. A frame
        // whose work and margin take the whole period starts at once.
        const bool waitedInSwap = swapWaited(frame);
        const std::int64_t shownAt =
            waitedInSwap ? nextTickAfter(frame.swapReturnNs + periodNs / 4) - periodNs
                         : nextTickAfter(frame.swapReturnNs);
        tick = shownAt + periodNs;
        start = free ? t : tick - workEstimate() - margin;
    }
    if (phase == Phase::measure && frameInPhase >= 2 && frameInPhase % 2 == 0) {
        start = t + measurePause();
    }
    shifted = false;
    if (phase == Phase::look && !free && frameInPhase % 2 == 1) {
        // Every other frame of a look starts a quarter period off the others: later while the
        // clock holds the loop (it costs nothing there), earlier just in time, where a later
        // start would miss the retrace, and only where there is room.
        const std::int64_t shift = periodNs / 4;
        if (mode == Mode::hold) {
            start += shift;
            shifted = true;
        } else if (start - shift >= t) {
            start -= shift;
            shifted = true;
        }
    }
    aimedTickNs = tick;
    if (start > t) {
        clock->sleepUntilNs(start);
        ++waits;
    }
}

void ofFrameClock::learnFromLook(const Frame& frame, std::int64_t shown) {
    const int index = frameInPhase++;
    if (index >= freeLookFrames) {
        // How long the frame took from its start to its return: a swap that waits for the
        // display returns on its ticks wherever the frame started, so a frame started off the
        // others takes longer or shorter by the shift (or by that less a period); one that
        // does not wait takes as long either way.
        const std::int64_t took = shown - frame.startNs;
        const bool wasShifted = (index - freeLookFrames) % 2 == 1 && shifted;
        if ((index - freeLookFrames) % 2 == 0 && unshiftedCount < lookSamples) {
            tookUnshifted[unshiftedCount++] = took;
        } else if (wasShifted && shiftedCount < lookSamples) {
            tookShifted[shiftedCount++] = took;
        }
    }
    if (unshiftedCount < lookSamples || shiftedCount < lookSamples) {
        if (frameInPhase >= longestLook) {
            // No room to shift: the work takes the period, and either verdict starts every
            // frame at once. Keep the one there is.
            phase = Phase::steady;
            framesSinceLook = 0;
            framesUntilLook = framesBetweenLooks;
        }
        return;
    }
    const std::int64_t shift = periodNs / 4;
    const std::int64_t spreadUnshifted = spread(tookUnshifted, lookSamples);
    const std::int64_t spreadShifted = spread(tookShifted, lookSamples);
    const std::int64_t difference =
        median(tookShifted, lookSamples) - median(tookUnshifted, lookSamples);
    const bool passesShiftOn = std::llabs(difference) < shift / 2 && spreadUnshifted < shift / 2 &&
                               spreadShifted < shift / 2;
    const Mode before = mode;
    if (passesShiftOn && mode == Mode::justInTime) {
        // Frames started just in time find the buffers of drivers that queue swaps or defer
        // their wait free, so these pass the shift on as well: free frames tell them apart
        // from a swap that stopped waiting.
        phase = Phase::measure;
        frameInPhase = 0;
        returnCount = 0;
        return;
    }
    if (passesShiftOn) {
        mode = Mode::hold;
        phase = Phase::steady;
    } else if (driverKnowsRate && driverKnowsRetrace) {
        mode = Mode::justInTime;
        phase = Phase::steady;
    } else if (mode == Mode::justInTime && !measureAfterLook) {
        phase = Phase::steady;
    } else {
        phase = Phase::measure;
        frameInPhase = 0;
        returnCount = 0;
        return;
    }
    framesSinceLook = 0;
    framesUntilLook = nextLookAfter(before);
}

void ofFrameClock::learnFromMeasure(std::int64_t shown) {
    // The first free frame followed one that was held: its return need not be on a tick.
    if (frameInPhase++ == 0) {
        return;
    }
    returns[returnCount++] = shown;
    if (returnCount < measureReturns) {
        return;
    }
    // Free frames on a swap that waits return one period apart, on the display's ticks, and
    // every other one, started a little late, returns on its tick all the same. Frames whose
    // swap does not wait return their work apart, and the late ones later by the pause: at a
    // large window on a busy machine their work can look like a display's period, and a look
    // can take them for waits.
    const std::int64_t pause = measurePause();
    std::int64_t onTime[measureReturns / 2] = {};
    std::int64_t paused[measureReturns / 2] = {};
    int onTimeCount = 0;
    int pausedCount = 0;
    for (int i = 1; i < measureReturns; ++i) {
        const std::int64_t interval = returns[i] - returns[i - 1];
        if (i % 2 == 1) {
            paused[pausedCount++] = interval;
        } else {
            onTime[onTimeCount++] = interval;
        }
    }
    std::int64_t sorted[measureReturns / 2] = {};
    std::copy(onTime, onTime + onTimeCount, sorted);
    const std::int64_t typical = std::max<std::int64_t>(median(sorted, onTimeCount), 1);
    int steady = 0;
    for (int i = 0; i < onTimeCount; ++i) {
        steady += std::llabs(onTime[i] - typical) * 10 < typical ? 1 : 0;
    }
    const bool passesPauseOn =
        std::llabs(median(paused, pausedCount) - typical - pause) < pause / 2;
    // A display's rate: near what the window system reports where it reports one; where it
    // does not, anything from a third of the guess to over half as much again.
    const double ratio = static_cast<double>(typical) / static_cast<double>(guessNs);
    const bool plausible =
        reportedRate ? std::fabs(ratio - 1.0) <= 0.1 : ratio >= 0.35 && ratio <= 1.6;
    const Mode before = mode;
    if (plausible && !passesPauseOn && steady >= onTimeCount - 2) {
        // Which tick each return met, counted from the first.
        std::int64_t ticks[measureReturns] = {};
        for (int i = 0; i < measureReturns; ++i) {
            ticks[i] = (returns[i] - returns[0] + typical / 2) / typical;
        }
        if (!driverKnowsRate) {
            // Each return is late after its retrace by what the swap did after the wait, which
            // a busy machine makes vary by milliseconds: the period runs between the two least
            // late returns that stand well apart, not between the first and the last.
            const auto lateness = [&](int i) { return returns[i] - ticks[i] * typical; };
            int first = 0;
            for (int i = 1; i < measureReturns; ++i) {
                first = lateness(i) < lateness(first) ? i : first;
            }
            int second = -1;
            for (int i = 0; i < measureReturns; ++i) {
                const bool apart = std::llabs(ticks[i] - ticks[first]) >= 3;
                if (apart && (second < 0 || lateness(i) < lateness(second))) {
                    second = i;
                }
            }
            if (second >= 0) {
                setPeriod((returns[second] - returns[first]) / (ticks[second] - ticks[first]));
            }
        }
        measuredNs = periodNs;
        if (!driverKnowsRetrace) {
            // The earliest returns are the least late after their retrace.
            std::int64_t earliest = returns[0];
            for (int i = 1; i < measureReturns; ++i) {
                earliest = std::min(earliest, returns[i] - ticks[i] * periodNs);
            }
            anchorNs = earliest;
        }
        mode = Mode::justInTime;
        residualCount = nextResidual = 0;
        margin = firstMargin;
    } else {
        mode = Mode::hold;
    }
    phase = Phase::steady;
    framesSinceLook = 0;
    framesUntilLook = nextLookAfter(before);
}

bool ofFrameClock::swapWaited(const Frame& frame) const {
    // A swap that waited at all blocked for more than a good part of the margin, and returned
    // on the retrace however early it was called. One that did not (a driver that queues swaps,
    // or defers its wait, while frames start just in time) returns its own cost after the call,
    // before the retrace the frame was started for.
    const bool blocked = frame.swapReturnNs - frame.swapCallNs > margin / 2;
    return blocked && (aimedTickNs < 0 || frame.swapReturnNs >= aimedTickNs - margin / 2);
}

void ofFrameClock::followRetrace(const Frame& frame) {
    if (aimedTickNs < 0) {
        return;
    }
    const std::int64_t clearBlock = frame.clearReturnNs - frame.clearCallNs;
    const bool waitedInSwap = swapWaited(frame);
    // The frame's first call waits only where the last frame's picture came later than this
    // frame started for: that frame missed its retrace.
    const bool lastMissed = clearBlock >= margin / 2;
    const bool missed =
        lastMissed || (waitedInSwap && frame.swapReturnNs - aimedTickNs >= periodNs * 3 / 4);
    if (missed) {
        // The picture reached the retrace after the one it was started for.
        ++misses;
        margin = std::min(margin + std::max(nsPerMs, margin / 2), periodNs / 2);
        if (++recentMisses >= 4) {
            // Misses that keep coming are a grid that is wrong: measure it again.
            recentMisses = 0;
            startLook(true);
            return;
        }
    } else {
        margin = std::max(margin - marginShrink, leastMargin);
    }
    if (++framesSinceMiss >= 120) {
        framesSinceMiss = 0;
        recentMisses = 0;
    }
    if (driverKnowsRetrace || !(waitedInSwap || lastMissed)) {
        return;
    }
    // The offset from the nearest tick of the moment the wait ended; the earliest recent one
    // is taken as the tick.
    const std::int64_t waitEnded = waitedInSwap ? frame.swapReturnNs : frame.clearReturnNs;
    std::int64_t offset = (((waitEnded - aimedTickNs) % periodNs) + periodNs) % periodNs;
    if (offset >= periodNs / 2) {
        offset -= periodNs;
    }
    residuals[nextResidual] = offset;
    nextResidual = (nextResidual + 1) % residualsKept;
    residualCount = std::min(residualCount + 1, residualsKept);
    const std::int64_t earliest = *std::min_element(residuals, residuals + residualCount);
    const auto most = static_cast<std::int64_t>(mostCorrection * static_cast<double>(periodNs));
    const std::int64_t correction = std::clamp(earliest, -most, most);
    anchorNs += correction;
    for (int i = 0; i < residualCount; ++i) {
        residuals[i] -= correction;
    }
}
