#pragma once

#include <string>

struct X11BackendState;

// X11 backend: what the program does with the window system's faults. Installed before the
// first connection, so that none of them meets another library's default (Xlib's prints
// its own lines and calls exit, whose teardown then works on a dead connection and can
// hang).
//
// - The connection lost (the server ended, or another client killed the program's
//   connection): one line, the app's exit() in the drawing area's context, status 1.
// - The window destroyed by another client: the run ends as after a close, status 0. The
//   drawing connection tells this apart from a server that destroys the windows as it goes
//   away (see x11WindowDestroyed).
// - A protocol error about the window once it is gone, or while the run ends, or about a
//   window manager's frame that went while the watcher asked about it: expected, and
//   dropped. Any other: the run ends with one line that names the request, from the loop.
// - A crash (SIGSEGV, SIGBUS, SIGABRT) while the connection is closed: the GL driver sets up
//   and swaps through xcb, where no Xlib handler sees the connection go, and some of its
//   paths do not survive that. Reported as the lost connection. A crash with the connection
//   open is a fault of the program's and goes on to the handler before this one.
// - freeglut's fatal errors end the process with one line; its warnings are printed, but not
//   while the connection is lost.

// What the policy has learnt, kept until the loop can act on it: the handlers run inside
// Xlib, where the app's teardown must not. Written by this policy's functions only.
struct X11Faults {
    // While the watcher claims the drawing area: a refusal is no error of the run.
    bool claiming = false;
    // The window is gone: destroyed by another client, or with the display.
    bool windowGone = false;
    // The watcher heard the top-level's DestroyNotify, and whether the window went with its
    // frame, not unmapped first: as a window manager's frames go when the display ends.
    bool destroyHeard = false;
    bool goneWithFrame = false;
    // An X error the run cannot go on from.
    std::string failure;
};

void x11InstallErrorPolicy(X11BackendState& state);
// Puts back the handlers that were there before: nothing of the policy's points at this
// state any more.
void x11RemoveErrorPolicy(const X11BackendState& state);
// freeglut's error and warning functions, before glutInit.
void x11InstallGlutErrorPolicy();

// The watcher heard the top-level window destroyed (the server's own event). mapped says
// whether it was still mapped then: a window another client destroys is unmapped first; one
// destroyed with its window manager's frame is not.
void x11WindowDestroyed(X11BackendState& state, bool mapped);

// From the loop: ends the run on a failure kept by the handlers, or on the window gone.
void x11EndIfFailed(X11BackendState& state);
void x11EndIfWindowGone(X11BackendState& state);

// Whether the server has closed one of the connections, waiting up to waitMs for it to: asks
// their sockets only, so that it may be called from a signal handler.
bool x11ConnectionClosed(const X11BackendState& state, int waitMs = 0);

// Ends the run on the lost connection: one line on standard error, the app's exit() with
// the drawing area's context current, status 1.
[[noreturn]] void x11ConnectionLost(X11BackendState& state);
