// X11 backend: the watcher's events.
#include "x11_window_watch.h"

#include "ofCore.h"
#include "x11_backend_state.h"
#include "x11_error_policy.h"

#include <X11/Xlib.h>

namespace {

// Property changes for the window manager's word on whether it shows the window.
constexpr long watchedEvents = StructureNotifyMask | VisibilityChangeMask | PropertyChangeMask;

void reportVisibility(const X11BackendState& state) {
    ofCore::windowVisibility(state.windowState.shown() && !state.fullyCovered);
}

// The rate of the output under the window's centre.
void followRefreshRate(X11BackendState& state) {
    Display* display = state.watcher;
    int x = 0;
    int y = 0;
    Window child = 0;
    XWindowAttributes attributes{};
    double hz = state.screen.screenRateOnly();
    if (XGetWindowAttributes(display, state.topLevel.id, &attributes) != 0 &&
        XTranslateCoordinates(display, state.topLevel.id, DefaultRootWindow(display),
                              attributes.width / 2, attributes.height / 2, &x, &y, &child)) {
        hz = state.screen.rateAt(x, y);
    }
    if (hz != state.refreshRate) {
        state.refreshRate = hz;
        ofCore::refreshRateChanged(hz);
    }
}

} // namespace

void x11WatchWindow(X11BackendState& state) {
    XSelectInput(state.watcher, state.topLevel.id, watchedEvents);
    state.windowState.start(state.watcher, state.topLevel.id);
    state.screen.start(state.watcher);
    followRefreshRate(state);
    XFlush(state.watcher);
}

void x11ClaimDrawingArea(X11BackendState& state) {
    // freeglut mapped the area on its own connection: that must be carried out first.
    XSync(state.glut, False);
    state.faults.claiming = true;
    XSelectInput(state.watcher, state.topLevel.id, watchedEvents | SubstructureRedirectMask);
    // A refusal (another client holds the claim) comes back as an error, before this returns.
    XSync(state.watcher, False);
    state.faults.claiming = false;
}

void x11ReadWatcher(X11BackendState& state) {
    Display* display = state.watcher;
    bool moved = false;
    // Read on after the window is found gone by an error: the events before it say how.
    while (!state.faults.destroyHeard && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Any client may send any event (XSendEvent); the window's state comes from the
        // server's own. A sent ConfigureNotify, a window manager's notice of the window's
        // place, only has the place asked again.
        if (event.xany.send_event != False) {
            moved |= event.type == ConfigureNotify;
            continue;
        }
        // A window destroyed on its own is unmapped first; one that goes with its window
        // manager's frame is not (x11WindowDestroyed tells the two apart by it).
        if (event.type == MapNotify && event.xmap.window == state.topLevel.id) {
            state.mapped = true;
        } else if (event.type == UnmapNotify && event.xunmap.window == state.topLevel.id) {
            state.mapped = false;
        }
        if (state.screen.takeEvent(&event) || state.windowState.takeEvent(event)) {
            continue;
        }
        switch (event.type) {
        case DestroyNotify:
            if (event.xdestroywindow.window == state.topLevel.id) {
                x11WindowDestroyed(state, state.mapped);
            }
            break;
        case VisibilityNotify:
            state.fullyCovered = event.xvisibility.state == VisibilityFullyObscured;
            reportVisibility(state);
            break;
        case ConfigureNotify:
            moved = true;
            break;
        // Another client's requests for the drawing area, which the claim holds back: its
        // size and place are the kit's; a map is carried out, as it would have been.
        case ConfigureRequest:
        case CirculateRequest:
            break;
        case MapRequest:
            XMapWindow(display, event.xmaprequest.window);
            break;
        default:
            break;
        }
    }
    if (state.faults.windowGone) {
        return;
    }
    if (state.windowState.readIfChanged(display)) {
        reportVisibility(state);
    }
    if (state.screen.readIfChanged(display) || moved) {
        followRefreshRate(state);
    }
}
