#pragma once

#include <cstdint>

// Holds a loop to a display's refresh period where nothing else does: each wait ends at the
// next tick of a fixed grid on the monotonic clock, as a swap that waits for the vertical
// retrace would. A frame that overruns a period waits for the tick after it, so a slow
// frame never makes the following ones run faster to catch up.
class ofFramePacer {
  public:
    // The rate the window system reports for the screen; 60 Hz where it reports none.
    static constexpr double defaultRate = 60.0;

    explicit ofFramePacer(double hz = defaultRate);

    // Rates outside 1..1000 Hz, or not finite, mean the window system did not know: 60 Hz.
    void setRate(double hz);
    double getRate() const;

    // Sleeps until the next tick after now. The grid starts at the first wait.
    void waitForNextTick();

  private:
    std::int64_t periodNs;
    std::int64_t anchorNs = -1;
};
