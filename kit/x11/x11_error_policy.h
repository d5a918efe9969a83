#pragma once

struct X11BackendState;

// X11 backend: what the program does with the window system's faults. Installed before the
// first connection, so that none of them meets another library's default (Xlib's prints
// its own lines and calls exit, whose teardown then works on a dead connection and can
// hang).
//
// - The connection lost (the server ended, or another client killed the program's
//   connection): one line, the app's exit() in the drawing area's context, status 1.
// - A protocol error about the window once it is gone, or while the run ends, or about a
//   window manager's frame that went while the watcher asked about it: expected, and
//   dropped. Any other: the run ends with one line that names the request, from the loop.
// - A crash (SIGSEGV, SIGBUS, SIGABRT) while the connection is closed: the GL driver sets up
//   and swaps through xcb, where no Xlib handler sees the connection go, and some of its
//   paths do not survive that. Reported as the lost connection. A crash with the connection
//   open is a fault of the program's and goes on to the handler before this one.
void x11InstallErrorPolicy(X11BackendState& state);

// Whether the server has closed one of the connections, waiting up to waitMs for it to: asks
// their sockets only, so that it may be called from a signal handler.
bool x11ConnectionClosed(const X11BackendState& state, int waitMs = 0);

// Ends the run on the lost connection: one line on standard error, the app's exit() with
// the drawing area's context current, status 1.
[[noreturn]] void x11ConnectionLost(X11BackendState& state);
