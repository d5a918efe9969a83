#pragma once

struct _XDisplay;
union _XEvent;

// X11 backend: whether the window manager lets the window be seen. Window managers hide a
// window three ways: they unmap it (kwin); they unmap the frame they put it in, which makes
// the window unviewable with no event on the window itself (i3, for another workspace or the
// scratchpad); or they keep it mapped and only say that it is hidden, in ICCCM's WM_STATE
// (Iconic) and EWMH's _NET_WM_STATE (_NET_WM_STATE_HIDDEN), as mutter does when it minimises.
// Visibility events are no help: under a compositor a window is never reported obscured.
//
// Events only say when to look again: the answer is always asked of the server, so that an
// event another client forges (any client may send any event) cannot hide the window or show
// it, and none missed can leave it hidden. The frame's map state is followed by listening on
// every ancestor, found again whenever the window is reparented. A window manager's word is
// honoured only while a window manager runs (holds the screen's WM_Sn selection, as ICCCM has
// each do): one that ends leaves its properties behind on a window that is on screen again.
class WindowState {
  public:
    WindowState() = default;
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    // Follows the window on this connection, which also listens for the window's structure
    // and property changes. The first read comes with the first readIfChanged.
    void start(_XDisplay* display, unsigned long window);
    // True for the events that may change whether the window is shown (map, unmap and
    // reparenting of the window or an ancestor, and the window's property changes), which
    // this takes; a change comes as several: the server is asked once, by readIfChanged.
    bool takeEvent(const _XEvent& event);
    // Asks the server whether the window is shown, if an event since the last read said it may
    // have changed; true if it asked.
    bool readIfChanged(_XDisplay* display);
    bool shown() const { return isShown; }
    // While reading, a frame the window manager destroys meanwhile is named in the errors of
    // the requests about it: no fault of the run's.
    bool reading() const { return isReading; }

  private:
    void followAncestors(_XDisplay* display) const;
    bool windowManagerSaysHidden(_XDisplay* display) const;

    unsigned long window = 0;
    unsigned long wmStateAtom = 0;
    unsigned long netWmStateAtom = 0;
    unsigned long netWmHiddenAtom = 0;
    unsigned long windowManagerSelection = 0;
    bool stale = false;
    bool isReading = false;
    bool isShown = true;
};
