#include "ofFrameClock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t nsPerSecond = 1000000000;

// The first frames of a look run free: a driver that queues two swaps has filled its queue by
// then, and its swaps wait from the next one on.
constexpr int freeLookFrames = 2;
// A look that finds no room to shift its frames (work near the period) gives up after this.
constexpr int longestLook = 24;
// The first look after a verdict to hold comes soon, to confirm it; then they are far apart,
// since a look's free frames run above the rate where nothing waits.
constexpr int framesToConfirm = 60;
constexpr int framesToConfirmPaced = 20;
constexpr int framesBetweenLooks = 600;
// Misses that keep coming: this many in the window start a look, which keeps what the margin
// learned.
constexpr int missesForLook = 6;
constexpr int missWindow = 120;
// Held frames' swap blocks needed before a swap can be told plainly not to wait.
constexpr int heldBlocksNeeded = 8;
// A measure's first frames, all free, give the typical interval the paused ones are set by.
constexpr int freeMeasureFrames = 9;

// A display's rate, where the swaps show it: 24 to 360 Hz.
constexpr std::int64_t shortestPeriod = nsPerSecond / 360;
constexpr std::int64_t longestPeriod = nsPerSecond / 24;

// Where the retrace is learned from the swaps, the grid moves by at most this share of a
// period a frame: a swap that stopped waiting cannot pull the rate far before the next look.
constexpr double mostCorrection = 0.005;
// Strikes against the driver's retraces (two a bad spacing, one back a good one) that drop it.
constexpr int driverStrikesToDrop = 8;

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

bool displayPeriod(std::int64_t ns) {
    return ns >= shortestPeriod && ns <= longestPeriod;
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

std::int64_t share(std::int64_t ns, double part) {
    return static_cast<std::int64_t>(static_cast<double>(ns) * part);
}

} // namespace

template <int count> void ofFrameClock::Samples<count>::add(std::int64_t value) {
    values[next] = value;
    next = (next + 1) % count;
    size = std::min(size + 1, count);
}

template <int count> std::int64_t ofFrameClock::Samples<count>::percentile(double part) const {
    if (size == 0) {
        return 0;
    }
    std::int64_t sorted[count] = {};
    std::copy(values, values + size, sorted);
    const int at = std::min(size - 1, static_cast<int>(part * static_cast<double>(size)));
    std::nth_element(sorted, sorted + at, sorted + size);
    return sorted[at];
}

std::int64_t ofFrameClock::Grid::nextTickAfter(std::int64_t t) const {
    if (anchorNs < 0) {
        return t;
    }
    const std::int64_t since = t - anchorNs;
    const std::int64_t ticks = since >= 0 ? since / periodNs + 1 : -((-since) / periodNs);
    return anchorNs + ticks * periodNs;
}

std::int64_t ofFrameClock::Grid::offset(std::int64_t t) const {
    std::int64_t off = (((t - anchorNs) % periodNs) + periodNs) % periodNs;
    return off >= periodNs / 2 ? off - periodNs : off;
}

void ofFrameClock::Lead::missed(std::int64_t periodNs) {
    // A tenth of a period a miss: late frames that come in a run are in the lateness already.
    boostNs = std::min(boostNs + share(periodNs, 0.1), periodNs * 3 / 4);
}

void ofFrameClock::Lead::addLateness(std::int64_t ns, std::int64_t periodNs) {
    lateness.add(ns);
    // The latest 128 frames hold a slow frame that comes every few seconds only now and then:
    // the latest such frame is kept, fading by half in about twenty seconds, so that the margin
    // meets the next one. A frame later than a quarter of a period was a stall, which no
    // margin meets.
    peakNs -= share(peakNs, 0.035 * static_cast<double>(periodNs) / nsPerSecond);
    if (ns < periodNs / 4) {
        peakNs = std::max(peakNs, ns);
    }
}

void ofFrameClock::Lead::swapMissed(std::int64_t slackNs, std::int64_t periodNs) {
    // The picture was ready that long before the retrace, and the swap still missed it: its own
    // cost before its wait (a software driver's copy) is more than that.
    reserveNs = std::max(reserveNs,
                         std::min(slackNs + slackNs / 4 + share(periodNs, 0.04), periodNs * 3 / 4));
}

void ofFrameClock::Lead::onTime(std::int64_t periodNs) {
    const double seconds = static_cast<double>(periodNs) / nsPerSecond;
    // What misses added halves in about half a second, whatever the rate: the lateness keeps
    // what the frames go on needing. What a swap's own cost showed halves in about twenty,
    // since nothing but a miss tells it again.
    boostNs -= share(boostNs, 1.4 * seconds);
    reserveNs -= share(reserveNs, 0.035 * seconds);
}

std::int64_t ofFrameClock::Lead::margin(std::int64_t periodNs) const {
    // Room for a swap's own cost before it shows, where only a miss would tell it.
    const std::int64_t floor = share(periodNs, 0.08);
    return std::min(floor + late() + boostNs, periodNs * 3 / 4);
}

ofFrameClock::ofFrameClock(Clock* clock) : clock(clock != nullptr ? clock : &monotonicClock) {
    guessNs = periodOf(defaultRate);
    grid.periodNs = guessNs;
    startLook(true);
}

bool ofFrameClock::driverRateTrusted() const {
    if (driverNs <= 0 || driverDropped || !displayPeriod(driverNs)) {
        return false;
    }
    // Some drivers tell the whole screen's rate, not that of the output under the window.
    return !reportedRate || std::llabs(driverNs - guessNs) * 50 <= guessNs;
}

bool ofFrameClock::driverRetraceTrusted() const {
    return driverRateTrusted() && driverRetraceSeen;
}

void ofFrameClock::displayChanged() {
    // Another display, or the same one changed: what the swaps showed is of the old one.
    grid.periodNs = driverRateTrusted() ? driverNs : guessNs;
    grid.anchorNs = -1;
    forgetResiduals();
    heldBlocks.clear();
    verdict.mode = Mode::hold;
    startLook(true);
}

void ofFrameClock::forgetResiduals() {
    residualCount = nextResidual = 0;
    waitedOffsets.clear();
}

void ofFrameClock::setReportedRate(double hz) {
    const std::int64_t guess = periodOf(knownRate(hz) ? hz : defaultRate);
    const bool reported = knownRate(hz);
    if (guess == guessNs && reported == reportedRate) {
        return;
    }
    guessNs = guess;
    reportedRate = reported;
    displayChanged();
}

void ofFrameClock::setDriverRate(double hz) {
    const std::int64_t told = knownRate(hz) ? periodOf(hz) : 0;
    if (told == driverNs) {
        return;
    }
    // A new word from the driver is heard afresh; one gone leaves the guess, and a look.
    driverNs = told;
    driverDropped = false;
    driverStrikes = 0;
    lastDriverRetraceNs = -1;
    displayChanged();
}

void ofFrameClock::dropDriver() {
    driverDropped = true;
    grid.periodNs = guessNs;
    forgetResiduals();
    startMeasure();
}

void ofFrameClock::driverRetrace(std::int64_t ns) {
    if (driverNs <= 0 || driverDropped) {
        return;
    }
    driverRetraceSeen = true;
    if (lastDriverRetraceNs >= 0 && ns != lastDriverRetraceNs) {
        // Retraces a whole number of the told periods apart, or the rate is not this display's.
        const std::int64_t apart = ns - lastDriverRetraceNs;
        const std::int64_t periods = (apart + driverNs / 2) / driverNs;
        const bool fits = periods >= 1 && std::llabs(apart - periods * driverNs) * 10 <= driverNs;
        driverStrikes = fits ? std::max(driverStrikes - 1, 0) : driverStrikes + 2;
    }
    lastDriverRetraceNs = ns;
    if (driverStrikes >= driverStrikesToDrop) {
        dropDriver();
        return;
    }
    if (driverRetraceTrusted()) {
        grid.anchorNs = ns;
    }
}

std::int64_t ofFrameClock::now() {
    return clock->nowNs();
}

double ofFrameClock::getRate() const {
    return static_cast<double>(nsPerSecond) / static_cast<double>(grid.periodNs);
}

std::int64_t ofFrameClock::marginNs() const {
    return lead.margin(grid.periodNs);
}

void ofFrameClock::waitForNextTick() {
    const std::int64_t t = now();
    if (plainAnchorNs < 0) {
        plainAnchorNs = t;
    }
    const std::int64_t ticks = (t - plainAnchorNs) / grid.periodNs + 1;
    clock->sleepUntilNs(plainAnchorNs + ticks * grid.periodNs);
}

void ofFrameClock::startLook(bool measureAfter) {
    verdict.phase = Phase::look;
    verdict.measureAfterLook = measureAfter;
    verdict.frameInPhase = 0;
    verdict.plainCount = verdict.shiftedCount = 0;
    verdict.shiftNext = false;
}

void ofFrameClock::startMeasure() {
    verdict.phase = Phase::measure;
    verdict.frameInPhase = 0;
    verdict.returnCount = 0;
    verdict.pauseNs = 0;
}

void ofFrameClock::settle(Mode before, Mode after) {
    verdict.mode = after;
    if (after == Mode::justInTime) {
        // The swap waits: what held frames' swaps blocked is no measure of a swap that waits.
        heldBlocks.clear();
    }
    verdict.phase = Phase::steady;
    verdict.framesSinceLook = 0;
    // A verdict to be paced by the swap is the least sure: a swap that does not wait after all
    // would let the loop run unpaced until the next look. One to hold is confirmed soon: held
    // on top of a swap that waits, the loop would lose frames. One to run just in time has
    // passed a look, and every look costs some latency.
    verdict.framesUntilLook = after == Mode::paced                          ? framesToConfirmPaced
                              : after == Mode::hold && before != Mode::hold ? framesToConfirm
                                                                            : framesBetweenLooks;
}

std::int64_t ofFrameClock::lookShift() const {
    // A share of the period small enough that a waiting swap of an unreported display up to
    // 360 Hz still absorbs it rather than passing a whole period on; a reported rate is near.
    return reportedRate || driverRateTrusted() ? grid.periodNs / 4 : grid.periodNs / 10;
}

void ofFrameClock::noFrame() {
    // Nothing was shown: the time without frames is nobody's interval, and a look or a measure
    // goes on from scratch once frames come again.
    if (verdict.phase == Phase::look) {
        startLook(verdict.measureAfterLook);
    } else if (verdict.phase == Phase::measure) {
        startMeasure();
    }
    scheduled = Scheduled{};
    holdTickNs = -1;
    notBeforeNs = -1;
}

void ofFrameClock::frameShown(const Frame& frame) {
    const Scheduled ran = scheduled;
    const std::int64_t period = grid.periodNs;
    const std::int64_t clearBlock = frame.clearReturnNs - frame.clearCallNs;
    const std::int64_t swapBlock = frame.swapReturnNs - frame.swapCallNs;
    // The clear's block is a wait where it ended at a retrace (a driver that defers its wait
    // for the last swap), or where there is no grid to tell; otherwise the driver was busy, and
    // that is the frame's cost.
    const bool clearWaited =
        clearBlock >= period / 64 &&
        (grid.anchorNs < 0 || (grid.offset(frame.clearReturnNs) >= -period / 50 &&
                               grid.offset(frame.clearReturnNs) < period / 4));
    const std::int64_t clearWait = clearWaited ? clearBlock : 0;
    // Where the frame waited for the display: in the swap, or, for drivers that defer the wait,
    // in the next frame's first call on the drawable, which this frame's clear was.
    const std::int64_t shown =
        clearWaited && clearBlock > swapBlock ? frame.clearReturnNs : frame.swapReturnNs;
    // Whether the swap plainly did not wait: it blocked (its clear's block counted, for drivers
    // that defer) no longer than the held frames' swaps did, which did not wait, and its frame
    // took well under a period, as a frame started at once on a swap that waits does not.
    // Frames that would start at once are then held to the period: a look misled by load must
    // not let the loop run above the display's rate where nothing paces it. A swap that waits
    // blocks longer and is not held back, so a measure still sees its waits.
    const std::int64_t blocked = swapBlock + clearBlock;
    const bool plainlyFree = verdict.mode != Mode::justInTime &&
                             heldBlocks.filled() >= heldBlocksNeeded &&
                             blocked <= heldBlocks.percentile(0.9) + period / 32 &&
                             shown - frame.startNs < period * 3 / 4;
    if (ran.role == Role::held) {
        heldBlocks.add(blocked);
    }
    notBeforeNs = plainlyFree ? frame.startNs + period : -1;
    const std::int64_t ready = frame.finishedNs > 0 ? frame.finishedNs : frame.swapCallNs;
    const std::int64_t cost = std::max<std::int64_t>(ready - frame.startNs - clearWait, 0);
    // A swap that waited for the display blocked long, or returned just after a retrace of the
    // grid, or blocked past its own cost and returned at the retrace its frame aimed at. One
    // that returned before it (the driver queues swaps or defers its wait) blocked for its own
    // cost only, a margin or more before a retrace: that block is what it costs. A frame whose
    // clear waited (a driver that defers its wait) returns from its swap after a retrace, and
    // is shown at the next.
    const std::int64_t offset = grid.anchorNs >= 0 ? grid.offset(frame.swapReturnNs) : period;
    const bool justAfterRetrace =
        offset >= -period / 50 && offset < period / 4 && clearBlock < period / 64;
    const bool waitedInSwap =
        verdict.mode == Mode::justInTime &&
        (swapBlock >= period / 8 || (justAfterRetrace && swapBlock >= period / 64) ||
         (ran.aimNs >= 0 && frame.swapReturnNs >= ran.aimNs - period / 50 &&
          swapBlock >= lead.swapCost() + period / 32));
    if (!waitedInSwap && !justAfterRetrace && swapBlock < period / 8 &&
        (verdict.mode == Mode::justInTime || ran.role == Role::held)) {
        lead.addSwapCost(swapBlock);
    }
    // The retrace that shows this frame: the one a waited return came just after, or else the
    // first after the return. The next frame aims at a later one.
    const std::int64_t shownTick = waitedInSwap
                                       ? grid.nextTickAfter(frame.swapReturnNs - period * 3 / 4)
                                       : grid.nextTickAfter(frame.swapReturnNs);
    if (ran.plannedNs >= 0) {
        lead.addLateness(ready - clearWait - ran.plannedNs - ran.costNs, period);
    }
    lead.addCost(cost);

    switch (verdict.phase) {
    case Phase::look:
        if (verdict.mode == Mode::justInTime) {
            judge(ran, frame, waitedInSwap);
        }
        learnFromLook(ran, frame, shown);
        break;
    case Phase::measure:
        if (plainlyFree) {
            // What the measure would find: the swap does not wait.
            settle(verdict.mode, Mode::hold);
        } else {
            learnFromMeasure(ran, shown, blocked);
        }
        break;
    case Phase::steady:
        if (verdict.mode == Mode::justInTime) {
            judge(ran, frame, waitedInSwap);
            if (verdict.phase == Phase::steady) {
                followRetrace(frame, waitedInSwap);
            }
        }
        if (verdict.phase == Phase::steady &&
            ++verdict.framesSinceLook >= verdict.framesUntilLook) {
            startLook(false);
        }
        break;
    }
    schedule(shownTick);
}

void ofFrameClock::judge(const Scheduled& ran, const Frame& frame, bool waitedInSwap) {
    if (ran.aimNs < 0) {
        return;
    }
    const std::int64_t period = grid.periodNs;
    // A driver that defers its wait blocks the frame's first call until the retrace that shows
    // the last frame: where that is a retrace past the one the last frame aimed at, it missed.
    // A short block before then is a driver still busy with the last frame, and no miss. A swap
    // that waited returns just after the retrace that shows its picture.
    const bool lastMissed = ran.lastAimNs >= 0 &&
                            frame.clearReturnNs - frame.clearCallNs >= period / 64 &&
                            frame.clearReturnNs >= ran.lastAimNs + period - period / 50;
    const bool missed =
        lastMissed || (waitedInSwap && frame.swapReturnNs - ran.aimNs >= period * 3 / 4);
    if (missed) {
        ++misses;
        // Only a frame the margin was for teaches the margin; one started at once was already
        // as early as it could be.
        if (ran.role == Role::justInTime || ran.role == Role::plain) {
            lead.missed(period);
            const std::int64_t ready = frame.finishedNs > 0 ? frame.finishedNs : frame.swapCallNs;
            if (!lastMissed && ready < ran.aimNs) {
                lead.swapMissed(ran.aimNs - ready, period);
            }
        }
        if (++recentMisses >= missesForLook) {
            // Misses that keep coming may be a grid gone wrong: look again, keeping the margin.
            recentMisses = 0;
            framesSinceMiss = 0;
            startLook(true);
            return;
        }
    } else {
        lead.onTime(period);
    }
    if (++framesSinceMiss >= missWindow) {
        framesSinceMiss = 0;
        recentMisses = 0;
    }
}

void ofFrameClock::followRetrace(const Frame& frame, bool waitedInSwap) {
    if (!waitedInSwap) {
        return;
    }
    const std::int64_t period = grid.periodNs;
    // A waited return lies just after a retrace, a little later by what the swap did after
    // the wait. Where the latest returns spread over the period, or lie elsewhere, the grid is
    // not the display's any more (its rate changed, or the driver's retraces drifted). The
    // middle half of them: a busy machine wakes some late.
    const std::int64_t offset = grid.offset(frame.swapReturnNs);
    waitedOffsets.add(offset);
    if (waitedOffsets.filled() == residualsKept) {
        const std::int64_t middle = waitedOffsets.percentile(0.5);
        const bool spreads =
            waitedOffsets.percentile(0.75) - waitedOffsets.percentile(0.25) > period / 8;
        if (spreads || middle < -period / 10 || middle > period / 3) {
            forgetResiduals();
            if (driverRetraceTrusted()) {
                dropDriver();
            } else {
                startMeasure();
            }
            return;
        }
    }
    if (driverRetraceTrusted()) {
        return;
    }
    // The earliest of the latest waited returns is taken as the tick.
    residuals[nextResidual] = offset;
    nextResidual = (nextResidual + 1) % residualsKept;
    residualCount = std::min(residualCount + 1, residualsKept);
    const std::int64_t earliest = *std::min_element(residuals, residuals + residualCount);
    const std::int64_t most = share(period, mostCorrection);
    const std::int64_t correction = std::clamp(earliest, -most, most);
    grid.anchorNs += correction;
    for (int i = 0; i < residualCount; ++i) {
        residuals[i] -= correction;
    }
}

void ofFrameClock::learnFromLook(const Scheduled& ran, const Frame& frame, std::int64_t shown) {
    ++verdict.frameInPhase;
    // How long the frame took from its start to its return: a swap that waits for the display
    // returns on its ticks wherever the frame started, so a frame started off the others takes
    // longer or shorter by the shift (or by that less a period); one that does not wait takes
    // as long either way.
    const std::int64_t took = shown - frame.startNs;
    constexpr int samples = Verdict::lookSamples;
    if (ran.role == Role::plain && verdict.plainCount < samples) {
        verdict.tookPlain[verdict.plainCount++] = took;
    } else if (ran.role == Role::shifted && verdict.shiftedCount < samples) {
        verdict.tookShifted[verdict.shiftedCount++] = took;
    }
    if (verdict.plainCount < samples || verdict.shiftedCount < samples) {
        if (verdict.frameInPhase >= longestLook) {
            // No room to shift: the work takes the period, and either verdict starts every
            // frame at once. Keep the one there is.
            settle(verdict.mode, verdict.mode);
        }
        return;
    }
    const std::int64_t shift = lookShift();
    const std::int64_t difference =
        median(verdict.tookShifted, samples) - median(verdict.tookPlain, samples);
    const bool passesShiftOn = std::llabs(difference) < shift / 2 &&
                               spread(verdict.tookPlain, samples) < shift / 2 &&
                               spread(verdict.tookShifted, samples) < shift / 2;
    const Mode before = verdict.mode;
    if (passesShiftOn && before == Mode::justInTime) {
        // Frames started just in time find the buffers of drivers that queue swaps or defer
        // their wait free, so these pass the shift on as well: free frames tell them apart
        // from a swap that stopped waiting.
        startMeasure();
    } else if (passesShiftOn) {
        settle(before, Mode::hold);
    } else if (driverRetraceTrusted()) {
        settle(before, Mode::justInTime);
    } else if (before == Mode::justInTime && !verdict.measureAfterLook) {
        settle(before, Mode::justInTime);
    } else {
        startMeasure();
    }
}

void ofFrameClock::learnFromMeasure(const Scheduled& ran, std::int64_t shown,
                                    std::int64_t blocked) {
    // The first free frame followed one that was held: its return need not be on a tick.
    if (verdict.frameInPhase++ == 0) {
        return;
    }
    constexpr int count = Verdict::measureReturns;
    verdict.paused[verdict.returnCount] = ran.role == Role::paused;
    verdict.blocks[verdict.returnCount] = blocked;
    verdict.returns[verdict.returnCount++] = shown;
    if (verdict.returnCount == freeMeasureFrames) {
        // The free frames' typical interval sets the pause: a share of the display's period,
        // whatever the guess was.
        std::int64_t first[freeMeasureFrames - 1] = {};
        for (int i = 1; i < freeMeasureFrames; ++i) {
            first[i - 1] = verdict.returns[i] - verdict.returns[i - 1];
        }
        // Three eighths: no whole number of any unit the intervals may be multiples of below.
        verdict.pauseNs = std::max<std::int64_t>(median(first, freeMeasureFrames - 1) * 3 / 8, 1);
    }
    if (verdict.returnCount < count) {
        return;
    }
    // Free frames on a swap that waits return a period apart, on the display's ticks (or a
    // few periods, where a frame took longer), and the paused ones return on a tick all the
    // same. Frames whose swap does not wait return their work apart, and the paused ones later
    // by the pause, a quarter of an interval off any tick: at a large window on a busy machine
    // their work can look like a display's period.
    const std::int64_t* returns = verdict.returns;
    std::int64_t onTime[count] = {};
    int onTimeCount = 0;
    for (int i = 1; i < count; ++i) {
        if (!verdict.paused[i]) {
            onTime[onTimeCount++] = returns[i] - returns[i - 1];
        }
    }
    // The intervals near the middle one (the lower of two): where frames take about a period,
    // a waiting swap returns one period apart or two, and their mean is no whole number of
    // either. Their median, since what the swap does after its wait moves each return a little.
    std::sort(onTime, onTime + onTimeCount);
    const std::int64_t middle = onTime[(onTimeCount - 1) / 2];
    std::int64_t* const end = onTime + onTimeCount;
    std::int64_t* const near = std::lower_bound(onTime, end, middle - middle / 10);
    std::int64_t* const beyond = std::upper_bound(near, end, middle + middle / 10);
    const std::int64_t typical = std::max<std::int64_t>(near[(beyond - near - 1) / 2], 1);
    // How many intervals lie on whole numbers of a unit, and how many of the paused ones.
    struct OnUnit {
        int all = 0;
        int paused = 0;
    };
    int pausedCount = 0;
    for (int i = 1; i < count; ++i) {
        pausedCount += verdict.paused[i] ? 1 : 0;
    }
    // Whether the interval before return i is a whole number of units, within a tenth.
    const auto whole = [&](int i, std::int64_t unit) {
        const std::int64_t interval = returns[i] - returns[i - 1];
        const std::int64_t units = (interval + unit / 2) / unit;
        return units >= 1 && units <= 8 && std::llabs(interval - units * unit) * 10 < unit;
    };
    const auto onUnit = [&](std::int64_t unit) {
        OnUnit on;
        for (int i = 1; i < count; ++i) {
            on.all += whole(i, unit) ? 1 : 0;
            on.paused += whole(i, unit) && verdict.paused[i] ? 1 : 0;
        }
        return on;
    };
    // Whether the swaps waited for ticks of this unit: a swap that waits blocks until its tick,
    // for longer than its own cost wherever its frame was ready early. Free frames of even work
    // may all be ready just before a tick, and the paused ones then are not: the free or the
    // paused ones block, in the median, a tenth of the unit longer than the least block. A
    // machine loaded past its cores runs the program in its scheduler's slices, and then the
    // frames' work and sleeps take whole slices, so that their returns lie on the slices as a
    // fast display's would, while each swap blocks for its own cost only.
    const auto swapsWaited = [&](std::int64_t unit) {
        const std::int64_t least = *std::min_element(verdict.blocks, verdict.blocks + count);
        std::int64_t freeWaits[count] = {};
        std::int64_t pausedWaits[count] = {};
        int freeCount = 0;
        int pausedWaitCount = 0;
        for (int i = 0; i < count; ++i) {
            const std::int64_t wait = verdict.blocks[i] - least;
            if (verdict.paused[i]) {
                pausedWaits[pausedWaitCount++] = wait;
            } else {
                freeWaits[freeCount++] = wait;
            }
        }
        const std::int64_t waited =
            std::max(median(freeWaits, freeCount),
                     pausedWaitCount > 0 ? median(pausedWaits, pausedWaitCount) : 0);
        return waited * 10 >= unit;
    };
    const Mode before = verdict.mode;
    // A busy machine wakes a few frames late, off the ticks; a quarter of them may be.
    const int enough = (count - 1) * 3 / 4;
    // The display's period is the largest unit the intervals are whole numbers of: frames that
    // take longer than a period (a fast display) return two or three apart, and the paused
    // ones a period more or less.
    std::int64_t unit = 0;
    for (int k = 1; k <= 4 && unit == 0; ++k) {
        const OnUnit on = onUnit(typical / k);
        if (displayPeriod(typical / k) && on.all >= enough && on.paused >= pausedCount - 1) {
            unit = typical / k;
        }
    }
    // Frames that mostly take two periods make the largest unit two: returns half a unit apart
    // (frames that took one) tell that the period is half of it. A return woken late by about
    // half a unit makes two such intervals in a row, so only ones apart count.
    while (unit > 0 && displayPeriod(unit / 2)) {
        int halves = 0;
        for (int i = 1, last = -2; i < count; ++i) {
            const std::int64_t off = (returns[i] - returns[i - 1]) % unit - unit / 2;
            if (std::llabs(off) * 20 < unit && i > last + 1) {
                ++halves;
                last = i;
            }
        }
        if (halves < 2) {
            break;
        }
        unit /= 2;
    }
    if (unit == 0) {
        // Paused frames that all returned on ticks, among returns enough of which did, met a
        // swap that waits, though its frames were too uneven to give the period: the swap paces
        // them, started at once. Otherwise the clock holds the loop itself.
        const OnUnit on = onUnit(typical);
        const bool waited =
            pausedCount > 0 && on.paused == pausedCount && on.all >= enough && swapsWaited(typical);
        settle(before, waited ? Mode::paced : Mode::hold);
        return;
    }
    if (!swapsWaited(unit)) {
        settle(before, Mode::hold);
        return;
    }
    // The returns on the display's ticks: those next to an interval that is a whole number of
    // units. The first swaps of a driver that queues them return at once while its queue fills
    // again, off the ticks and earlier than any waited return: the period and the phase taken
    // from them would be off by as much.
    bool onGrid[count] = {};
    int firstOnGrid = -1;
    for (int i = 0; i < count; ++i) {
        onGrid[i] = (i > 0 && whole(i, unit)) || (i + 1 < count && whole(i + 1, unit));
        firstOnGrid = firstOnGrid < 0 && onGrid[i] ? i : firstOnGrid;
    }
    // Which tick each return met, counted from the first on them.
    std::int64_t ticks[count] = {};
    for (int i = 0; i < count; ++i) {
        const std::int64_t since = returns[i] - returns[firstOnGrid];
        ticks[i] = since >= 0 ? (since + unit / 2) / unit : -((unit / 2 - since) / unit);
    }
    if (!driverRateTrusted()) {
        // Each return is late after its retrace by what the swap did after the wait, which a
        // busy machine makes vary by milliseconds: the period runs between the two least late
        // returns that stand well apart, not between the first and the last.
        const auto lateness = [&](int i) { return returns[i] - ticks[i] * unit; };
        int first = firstOnGrid;
        for (int i = first + 1; i < count; ++i) {
            first = onGrid[i] && lateness(i) < lateness(first) ? i : first;
        }
        int second = -1;
        for (int i = 0; i < count; ++i) {
            const bool apart = std::llabs(ticks[i] - ticks[first]) >= 3;
            if (onGrid[i] && apart && (second < 0 || lateness(i) < lateness(second))) {
                second = i;
            }
        }
        grid.periodNs = second >= 0
                            ? (returns[second] - returns[first]) / (ticks[second] - ticks[first])
                            : unit;
    }
    if (!driverRetraceTrusted()) {
        // The earliest returns are the least late after their retrace.
        std::int64_t earliest = returns[firstOnGrid];
        for (int i = firstOnGrid + 1; i < count; ++i) {
            if (onGrid[i]) {
                earliest = std::min(earliest, returns[i] - ticks[i] * grid.periodNs);
            }
        }
        grid.anchorNs = earliest;
    }
    forgetResiduals();
    settle(before, Mode::justInTime);
}

void ofFrameClock::schedule(std::int64_t shownTick) {
    const std::int64_t t = now();
    const std::int64_t period = grid.periodNs;
    Scheduled next;
    next.lastAimNs = scheduled.aimNs;
    next.plannedNs = t;
    next.costNs = lead.cost();
    const bool looking = verdict.phase == Phase::look;
    if ((looking && verdict.frameInPhase < freeLookFrames) ||
        (verdict.phase == Phase::measure &&
         (verdict.returnCount < freeMeasureFrames || verdict.frameInPhase == 0 ||
          verdict.paused[verdict.returnCount - 1]))) {
        next.role = Role::free;
        if (!looking) {
            // A measure's free frames; a look's two run free, whatever the last swap did.
            next.plannedNs = std::max(t, notBeforeNs);
        }
    } else if (verdict.phase == Phase::measure) {
        next.role = Role::paused;
        next.plannedNs = t + verdict.pauseNs;
    } else if (verdict.mode == Mode::paced && !looking) {
        // The swap paces the loop, unless it plainly did not wait.
        next.role = Role::atOnce;
        next.plannedNs = std::max(t, notBeforeNs);
    } else if (verdict.mode != Mode::justInTime) {
        // A look from being paced holds too: should the swap not wait after all, its frames
        // do not run unpaced.
        // The clock's own ticks, one a frame. A frame that ran late starts at once and the
        // ticks follow it, so no frame waits for a tick it has already missed.
        holdTickNs = holdTickNs < 0 || holdTickNs + period < t ? t : holdTickNs + period;
        next.role = Role::held;
        next.plannedNs = holdTickNs;
        if (looking) {
            // It costs nothing to start a look's frame later while holding.
            next.role = verdict.shiftNext ? Role::shifted : Role::plain;
            next.plannedNs += verdict.shiftNext ? lookShift() : 0;
            verdict.shiftNext = !verdict.shiftNext;
        }
    } else {
        // Just in time: the first retrace the whole lead still makes.
        const std::int64_t work = next.costNs + lead.swapCost();
        const std::int64_t whole = work + lead.margin(period);
        const std::int64_t earliest = std::max(shownTick + period, grid.nextTickAfter(t));
        const std::int64_t aim = std::max(grid.nextTickAfter(t + whole - 1), earliest);
        const std::int64_t start = aim - whole;
        if (aim - earliest >= period / 2 || start - t < period / 8) {
            // No gain worth a risk, or the rate would be lost: at once, for the first retrace
            // the frame's cost makes.
            next.role = Role::atOnce;
            next.aimNs = std::max(grid.nextTickAfter(t + lead.need() - 1), earliest);
        } else {
            next.role = Role::justInTime;
            next.aimNs = aim;
            next.plannedNs = start;
            if (looking) {
                // A look's shifted frames start earlier, where there is room: a later start
                // would miss the retrace.
                const bool room = start - lookShift() >= t;
                next.role = verdict.shiftNext && room ? Role::shifted : Role::plain;
                next.plannedNs -= next.role == Role::shifted ? lookShift() : 0;
                verdict.shiftNext = !verdict.shiftNext;
            }
        }
    }
    if (next.role != Role::held && next.role != Role::plain && next.role != Role::shifted) {
        holdTickNs = next.role == Role::free ? next.plannedNs : -1;
    }
    scheduled = next;
    if (next.plannedNs > t) {
        clock->sleepUntilNs(next.plannedNs);
        ++waits;
    }
}
