#pragma once

#include <cstdint>

// The frame loop's clock: it knows the display's retrace (its period and its phase) and starts
// each frame so that its picture makes the next one.
//
// Where the swap waits for the retrace, a frame that starts right after the last swap returned
// reads its input a whole period before the picture can be shown. The clock sleeps instead
// until the next retrace less the frame's work and a margin, so the input read at the start is
// on screen at the first retrace after it. Where nothing waits (no swap control, a setting the
// driver ignores), the swap is on screen at once and the clock holds the loop to its own ticks.
//
// The retrace comes from the driver where it tells it (its latest retrace and its rate). Where
// it tells nothing, from the swaps: a look starts every other frame a quarter period off the
// others. A swap that waits absorbs the shift and returns on the display's ticks; one that
// does not passes it on. The first frames of a look run free, so that a driver that queues
// swaps fills its queue and shows its waits. Once the swap is seen to wait, free frames, every
// other one paused, give the display's period and phase (a swap that waits absorbs the pause
// too); a display faster or slower than reported is followed. Looks come again now and then,
// and where retraces keep being missed.
class ofFrameClock {
  public:
    // Where the clock reads the time and sleeps; the monotonic clock unless a test gives one.
    class Clock {
      public:
        virtual ~Clock() = default;
        virtual std::int64_t nowNs() = 0;
        virtual void sleepUntilNs(std::int64_t ns) = 0;
    };

    // One shown frame's moments, on the clock's time line.
    struct Frame {
        // The turn began: its input not yet delivered.
        std::int64_t startNs = 0;
        // The frame's first call on the drawable: where some drivers wait for the last swap.
        std::int64_t clearCallNs = 0;
        std::int64_t clearReturnNs = 0;
        std::int64_t swapCallNs = 0;
        std::int64_t swapReturnNs = 0;
    };

    // The 60 Hz assumed where nothing says otherwise.
    static constexpr double defaultRate = 60.0;

    // The clock, if given, must outlive this one.
    explicit ofFrameClock(Clock* clock = nullptr);

    // The rate the window system reports for the display under the window: the first guess.
    // Rates outside 1..1000 Hz, or not finite, mean it does not know.
    void setReportedRate(double hz);
    // The rate the driver tells (0: it tells none). Once known, it is the period.
    void setDriverRate(double hz);
    // The driver's latest retrace, where it tells it; read after each swap.
    void driverRetrace(std::int64_t ns);

    std::int64_t now();

    // The end of a shown frame: learns from it, then sleeps until the next frame should start.
    void frameShown(const Frame& frame);
    // A turn that showed nothing (a hidden window, one too large to draw): what was being
    // measured across it is dropped, and the next frame starts at once.
    void noFrame();

    // A plain fixed grid of the current period, for a program that only wants a rate: sleeps
    // until the next tick after now.
    void waitForNextTick();

    double getRate() const;
    // True while the clock has seen the swap wait for the display.
    bool swapWaits() const { return mode == Mode::justInTime; }
    // Frames shown a retrace later than they were started for.
    std::int64_t missedRetraces() const { return misses; }
    std::int64_t marginNs() const { return margin; }
    // Sleeps that frameShown made.
    std::int64_t waitCount() const { return waits; }

  private:
    enum class Mode { hold, justInTime };
    enum class Phase { steady, look, measure };

    void setPeriod(std::int64_t ns);
    void startLook(bool measureAfter);
    void learnFromLook(const Frame& frame, std::int64_t shown);
    void learnFromMeasure(std::int64_t shown);
    void followRetrace(const Frame& frame);
    bool swapWaited(const Frame& frame) const;
    std::int64_t workEstimate() const;
    int nextLookAfter(Mode before) const;
    // The pause before every other frame of a measure.
    std::int64_t measurePause() const;
    std::int64_t nextTickAfter(std::int64_t t) const;

    Clock* clock;
    std::int64_t periodNs = 0;
    // The period as the last measure found it, or as the driver tells it.
    std::int64_t measuredNs = 0;
    // The period the window system reports, or the default where it reports none.
    std::int64_t guessNs = 0;
    bool reportedRate = false;
    bool driverKnowsRate = false;
    bool driverKnowsRetrace = false;
    // A retrace (or, while holding, a tick of the clock's own); -1 until there is one.
    std::int64_t anchorNs = -1;
    // The tick the next frame starts at while the clock holds the loop itself; -1: at once.
    std::int64_t holdTickNs = -1;
    // The grid of waitForNextTick, started by its first call.
    std::int64_t plainAnchorNs = -1;

    Mode mode = Mode::hold;
    Phase phase = Phase::look;
    bool measureAfterLook = true;
    int frameInPhase = 0;
    // The tick the frame now running was started for, and whether it was started off the
    // others on purpose (a look's shifted frames).
    std::int64_t aimedTickNs = -1;
    bool shifted = false;
    int framesSinceLook = 0;
    int framesUntilLook = 0;

    // A look's frames: from start to return, unshifted and shifted.
    static constexpr int lookSamples = 4;
    std::int64_t tookUnshifted[lookSamples] = {};
    std::int64_t tookShifted[lookSamples] = {};
    int unshiftedCount = 0;
    int shiftedCount = 0;

    // A measure's returns, in order.
    static constexpr int measureReturns = 17;
    std::int64_t returns[measureReturns] = {};
    int returnCount = 0;

    // The latest frames' work, from start to swap, and their returns' offsets from the ticks.
    static constexpr int kept = 32;
    std::int64_t work[kept] = {};
    int workCount = 0;
    int nextWork = 0;
    static constexpr int residualsKept = 16;
    std::int64_t residuals[residualsKept] = {};
    int residualCount = 0;
    int nextResidual = 0;

    std::int64_t margin = 0;
    std::int64_t misses = 0;
    int recentMisses = 0;
    int framesSinceMiss = 0;
    std::int64_t waits = 0;
};
