#pragma once

struct X11BackendState;

// X11 backend: what the kit's own connection hears of the window and the screen, reported to
// ofCore: the window shown or hidden, the rate of the output under it as it moves or the
// screen changes, and the window destroyed by another client (kept in the state for the
// loop, which ends the run).

// Starts listening on the watcher for the top-level window and the screen.
void x11WatchWindow(X11BackendState& state);
// Claims the drawing area for the watcher: other clients' configure and map requests for it
// come to the kit instead of being carried out (see kit/x11_drawing_area.h).
void x11ClaimDrawingArea(X11BackendState& state);
// Takes what the watcher has heard since the last turn.
void x11ReadWatcher(X11BackendState& state);
