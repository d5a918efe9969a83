// X11 backend: whether the window manager shows the window, as the server says.
#include "x11_window_state.h"

#include <X11/Xlib.h>
#include <memory>
#include <string>

namespace {

// ICCCM's WM_STATE values.
constexpr long iconicState = 3;
// Frames within frames: no window manager nests deeper than a few.
constexpr int mostAncestors = 16;
// More atoms than any window manager sets in _NET_WM_STATE at once.
constexpr long mostStates = 64;

// What Xlib hands back for the caller to free.
struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};
using LongItems = std::unique_ptr<unsigned long[], XFreeDeleter>;

// The property's 32-bit items (as longs, Xlib's way); none where it is absent or of another
// format.
LongItems longProperty(Display* display, Window window, Atom property, unsigned long& count) {
    Atom type = 0;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    count = 0;
    if (XGetWindowProperty(display, window, property, 0, mostStates, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
        return nullptr;
    }
    LongItems items(reinterpret_cast<unsigned long*>(data));
    if (items == nullptr || format != 32) {
        count = 0;
        return nullptr;
    }
    return items;
}

} // namespace

void WindowState::start(Display* display, Window followed) {
    window = followed;
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    char* names[] = {const_cast<char*>("WM_STATE"), const_cast<char*>("_NET_WM_STATE"),
                     const_cast<char*>("_NET_WM_STATE_HIDDEN"),
                     const_cast<char*>(selection.c_str())};
    Atom atoms[4] = {};
    XInternAtoms(display, names, 4, False, atoms);
    wmStateAtom = atoms[0];
    netWmStateAtom = atoms[1];
    netWmHiddenAtom = atoms[2];
    windowManagerSelection = atoms[3];
    stale = true;
}

bool WindowState::takeEvent(const XEvent& event) {
    switch (event.type) {
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
        stale = true;
        return true;
    case PropertyNotify:
        stale =
            stale || event.xproperty.atom == wmStateAtom || event.xproperty.atom == netWmStateAtom;
        return true;
    default:
        return false;
    }
}

bool WindowState::readIfChanged(Display* display) {
    if (!stale || window == 0) {
        return false;
    }
    stale = false;
    isReading = true;
    // Listening first, then asking: a change after the answer comes as an event.
    followAncestors(display);
    XWindowAttributes attributes{};
    // Unviewable: the window, or a frame around it, is unmapped.
    const bool viewable = XGetWindowAttributes(display, window, &attributes) != 0 &&
                          attributes.map_state == IsViewable;
    isShown = viewable && !windowManagerSaysHidden(display);
    isReading = false;
    return true;
}

void WindowState::followAncestors(Display* display) const {
    Window each = window;
    for (int depth = 0; depth < mostAncestors; ++depth) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, each, &root, &parent, &children, &count) == 0) {
            return;
        }
        const std::unique_ptr<Window[], XFreeDeleter> owned(children);
        if (parent == 0 || parent == root) {
            return;
        }
        // Frames left behind by an earlier reparenting keep this: their events only make the
        // state be asked again.
        XSelectInput(display, parent, StructureNotifyMask);
        each = parent;
    }
}

bool WindowState::windowManagerSaysHidden(Display* display) const {
    if (XGetSelectionOwner(display, windowManagerSelection) == None) {
        return false;
    }
    unsigned long count = 0;
    const LongItems state = longProperty(display, window, wmStateAtom, count);
    bool hidden = count > 0 && static_cast<long>(state[0]) == iconicState;
    const LongItems states = longProperty(display, window, netWmStateAtom, count);
    for (unsigned long i = 0; i < count; ++i) {
        hidden = hidden || states[i] == netWmHiddenAtom;
    }
    return hidden;
}
