// X11 backend: the screen watch, through RandR.
#include "x11_screen_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

// Keeps the screen's size and the refresh rate of each lit output, read through RandR and
// refreshed on its change events. start must come first: it selects the events and makes the first
// read. takeEvent then only marks the data stale, and readIfChanged reads again, so a burst of
// events costs one read. rateAt looks a point up in the outputs that read collected, with rates
// worked out by modeRate.
void ScreenWatch::start(Display* display) {
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        XRRSelectInput(display, RootWindow(display, DefaultScreen(display)),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
    } else {
        // Marks RandR as absent: takeEvent then claims no event, and read stops after the size.
        eventBase = -1;
    }
    read(display);
}

bool ScreenWatch::takeEvent(XEvent* event) {
    if (eventBase < 0 ||
        (event->type != eventBase + RRScreenChangeNotify && event->type != eventBase + RRNotify)) {
        return false;
    }
    // Keeps Xlib's idea of the screen's size up to date.
    XRRUpdateConfiguration(event);
    changed = true;
    return true;
}

bool ScreenWatch::readIfChanged(Display* display) {
    if (!changed) {
        return false;
    }
    changed = false;
    read(display);
    return true;
}

// Pixel clock over pixels per refresh: 148500000 / (2200 × 1125) gives 60 Hz. With interlace each
// refresh carries half the lines, so 74250000 with the same totals also gives 60; double scan
// sends each line twice, which halves the rate.
double ScreenWatch::modeRate(unsigned long dotClock, unsigned hTotal, unsigned vTotal,
                             unsigned long modeFlags) {
    if (hTotal == 0 || vTotal == 0) {
        return 0.0;
    }
    double lines = static_cast<double>(vTotal);
    if ((modeFlags & RR_DoubleScan) != 0) {
        lines *= 2.0;
    }
    if ((modeFlags & RR_Interlace) != 0) {
        lines /= 2.0;
    }
    return static_cast<double>(dotClock) / (static_cast<double>(hTotal) * lines);
}

double ScreenWatch::rateAt(const std::vector<Output>& outputs, double screenRate, int x, int y) {
    for (const Output& output : outputs) {
        // Right and bottom edges are exclusive, so with two 1920-wide outputs side by side x =
        // 1920 belongs to the second alone.
        const bool under =
            x >= output.x && x < output.x + output.w && y >= output.y && y < output.y + output.h;
        if (under && output.hz > 0.0) {
            return output.hz;
        }
    }
    return screenRate;
}

void ScreenWatch::read(Display* display) {
    const int screen = DefaultScreen(display);
    screenWidth = DisplayWidth(display, screen);
    screenHeight = DisplayHeight(display, screen);
    outputs.clear();
    screenRate = 0.0;
    if (eventBase < 0) {
        return;
    }
    const Window root = RootWindow(display, screen);
    int major = 0;
    int minor = 0;
    XRRQueryVersion(display, &major, &minor);
    // CRTC queries need RandR 1.2; an older server leaves outputs empty and falls through to the
    // screen-wide rate.
    if (major > 1 || (major == 1 && minor >= 2)) {
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root)) {
            for (int c = 0; c < res->ncrtc; ++c) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, res->crtcs[c]);
                if (crtc == nullptr) {
                    continue;
                }
                // A CRTC without a mode is switched off and shows nothing.
                if (crtc->mode != 0) {
                    double hz = 0.0;
                    for (int m = 0; m < res->nmode; ++m) {
                        const XRRModeInfo& mode = res->modes[m];
                        if (mode.id == crtc->mode) {
                            hz = modeRate(mode.dotClock, mode.hTotal, mode.vTotal, mode.modeFlags);
                        }
                    }
                    outputs.push_back({crtc->x, crtc->y, static_cast<int>(crtc->width),
                                       static_cast<int>(crtc->height), hz});
                }
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(res);
        }
    }
    // Only where no output says more: on real hardware this older query probes the outputs,
    // which takes time.
    for (const Output& output : outputs) {
        if (output.hz > 0.0) {
            return;
        }
    }
    if (XRRScreenConfiguration* config = XRRGetScreenInfo(display, root)) {
        screenRate = XRRConfigCurrentRate(config);
        XRRFreeScreenConfigInfo(config);
    }
}
