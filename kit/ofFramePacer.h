#pragma once

#include <cstdint>

// Holds a loop to a display's refresh period where nothing else does. Each wait ends at the
// next tick of a fixed grid, as a swap that waits for the vertical retrace would; a frame
// that overruns a period waits for the tick after it, so a slow frame never makes the
// following ones run faster to catch up.
//
// Whether anything else does is judged from the swaps themselves, not from what the driver
// advertises: frames that the pacer did not hold, and that still come no faster than the
// display refreshes, were held by their swap. Those frames are watched all the time while the
// swap paces; frames that come too fast start a look of a few free frames, which tells a swap
// that stopped waiting from a machine that woke up late. While the pacer holds the loop, it
// lets a few frames run free now and then to see whether the swap has started to wait.
class ofFramePacer {
  public:
    // Where the pacer reads the time and sleeps; the monotonic clock unless a test gives one.
    class Clock {
      public:
        virtual ~Clock() = default;
        virtual std::int64_t nowNs() = 0;
        virtual void sleepUntilNs(std::int64_t ns) = 0;
    };

    // The rate the window system reports for the screen; 60 Hz where it reports none.
    static constexpr double defaultRate = 60.0;
    // Intervals of free frames that decide: at the start and when the swap seems to have
    // stopped waiting, more, since a wrong guess there would put waits on top of the swap;
    // at the looks while holding, few, since each lets that many frames run above the rate.
    static constexpr int firstLookFrames = 8;
    static constexpr int lookFrames = 3;
    // Frames held between two looks.
    static constexpr int framesBetweenLooks = 600;

    // The clock, if given, must outlive the pacer.
    explicit ofFramePacer(double hz = defaultRate, Clock* clock = nullptr);

    // Rates outside 1..1000 Hz, or not finite, mean the window system did not know: 60 Hz.
    void setRate(double hz);
    double getRate() const;

    // Sleeps until the next tick after now. The grid starts at the first wait.
    void waitForNextTick();

    // The frame loop's end of a turn: swapped tells whether the turn swapped a frame. Waits
    // for the next tick unless the swap is what holds the loop to the display's rate.
    void frameDone(bool swapped);
    // True while the swap, not the pacer, holds the loop to the display's rate.
    bool swapPaces() const { return !holding; }
    // Waits made by frameDone since construction.
    std::int64_t waitCount() const { return waits; }

  private:
    std::int64_t now();
    void noteInterval(std::int64_t ns);
    bool intervalAtLeastPaced(std::int64_t ns) const;
    // Whether the latest free frames show a swap that waits for the display.
    bool intervalsShowPacing() const;
    void startLook(int intervalsToSee);

    Clock* clock;
    std::int64_t periodNs = 0;
    std::int64_t anchorNs = -1;

    // The last swap's return, when no wait came after it; -1 otherwise.
    std::int64_t freeSince = -1;
    // The latest free intervals, oldest first overwritten.
    static constexpr int kept = 8;
    std::int64_t intervals[kept] = {};
    int intervalCount = 0;
    int nextInterval = 0;

    bool holding = false;
    // Intervals left to see in the current look; 0 when not looking.
    int lookLeft = firstLookFrames;
    int framesHeld = 0;
    std::int64_t waits = 0;
};
