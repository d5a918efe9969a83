#pragma once

#include "x11_drawing_area.h"
#include "x11_error_policy.h"
#include "x11_screen_watch.h"
#include "x11_sync_control.h"
#include "x11_window_state.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct _XDisplay;

// X11 backend: everything the GLUT window keeps, in one place, owned by the window object.
//
// Two connections. freeglut's carries the windows, their properties, their input and the
// driver's own requests (the driver shares it). The kit's own, the watcher, is opened
// first and kept for the whole run: a server with its default reset restarts when its last
// client leaves, and drops a connection made meanwhile, so one closed before freeglut
// connected would make the start fail now and then. The watcher listens (the window's map
// state and its frames', the window manager's word on it, visibility, position and
// destruction; RandR's screen changes), and holds the claim on the drawing area, so it alone
// resizes it, and asks its size (kit/x11/x11_drawing_area.h).
//
// Where the two must be ordered, each waits for the other's requests to be carried out:
// the watcher names the top-level window only once freeglut has waited for its MapNotify
// (glutCreateWindow does); it claims the drawing area once freeglut's connection has been
// synced after mapping it, since a map by freeglut's connection would be redirected after
// the claim; and each resize of the area is synced on the watcher, so that the driver, on
// freeglut's connection, meets the new size at the next frame.
struct X11BackendState {
    // A window as freeglut numbers it and as X does.
    struct WindowIds {
        int glut = 0;
        unsigned long id = 0;
    };

    std::string displayName;
    _XDisplay* watcher = nullptr;
    _XDisplay* glut = nullptr;
    // The connections' sockets, for the fault handler, which may only look at them.
    int watcherFd = -1;
    int glutFd = -1;
    // Where standard error is kept while the connection's own reports are caught.
    int savedStderr = -1;
    // The line that says the connection is lost, newline included, made before a signal
    // handler may need it.
    std::string lostLine;
    // Makes the drawing area's context current, where there is one.
    void (*drawHere)() = nullptr;

    WindowIds topLevel;
    DrawingArea drawingArea;
    // What the error policy has learnt (kit/x11/x11_error_policy.h).
    X11Faults faults;

    // Whether the window manager shows the window; and, without a compositor, whether other
    // windows cover it wholly.
    WindowState windowState;
    // The window's own map state as the server last told it.
    bool mapped = true;
    bool fullyCovered = false;
    ScreenWatch screen;
    double refreshRate = 0.0;
    // What the driver tells of the retrace, and how it is asked to sync swaps, on freeglut's
    // connection.
    GlxSyncControl syncControl;
    GlxSwapControl swapControl;

    // _NET_WM_ICON's data, given by the program; none when it gave none.
    const std::uint32_t* icon = nullptr;
    std::size_t iconCount = 0;
};

// The backend whose window is open: freeglut's and Xlib's callbacks carry no pointer of
// their own. Null before the first set-up and once that window object is gone.
X11BackendState* x11Backend();
void x11SetBackend(X11BackendState* state);
