#pragma once

#include <vector>

struct _XDisplay;
union _XEvent;

// X11 backend: the screen as RandR tells it, followed through its changes: its size, each
// lit output's rectangle and refresh rate, and the rate of the output under a point. The
// arithmetic is apart from the server, so that it can be checked without one.
class ScreenWatch {
  public:
    struct Output {
        int x, y, w, h;
        double hz; // 0 where the server does not say
    };

    ScreenWatch() = default;
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Asks for RandR's screen and output changes on this connection, and reads the screen.
    void start(_XDisplay* display);
    // True for RandR's events, which this takes. A change comes as several events: the
    // screen is read again once, by readIfChanged.
    bool takeEvent(_XEvent* event);
    // Reads the screen if an event since the last read said it changed; true if it did.
    bool readIfChanged(_XDisplay* display);
    int width() const { return screenWidth; }
    int height() const { return screenHeight; }
    // The whole screen's rate, where the server gives one for no output.
    double screenRateOnly() const { return screenRate; }
    // The rate of the output under the point; the screen's where no output there says.
    double rateAt(int x, int y) const { return rateAt(outputs, screenRate, x, y); }

    // A mode's refresh rate from its timings and RandR's mode flags: a double-scanned mode
    // sends each line twice, an interlaced one half its lines each field. 0 where the server
    // gives no timings (Xvfb's modes have none).
    static double modeRate(unsigned long dotClock, unsigned hTotal, unsigned vTotal,
                           unsigned long modeFlags);
    // The first output with a rate whose rectangle holds the point; screenRate otherwise.
    static double rateAt(const std::vector<Output>& outputs, double screenRate, int x, int y);

  private:
    void read(_XDisplay* display);

    int eventBase = -1;
    bool changed = false;
    int screenWidth = 0;
    int screenHeight = 0;
    // Kept from RandR's last report, so that a window that moves needs no new query.
    std::vector<Output> outputs;
    // The whole screen's rate, in whole Hz, asked only where no output says one.
    double screenRate = 0.0;
};
