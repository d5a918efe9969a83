#pragma once

struct _XDisplay;

// X11 backend: the drawing area, a child of the top-level window that fills it, and the
// drawable the driver draws into.
//
// The race. The driver sizes its buffers by asking the server for its drawable's size, at
// the first GL call of a frame, a moment after the kit has checked that size against what
// the context can draw (ofCore's size check, one round trip a frame). A drawable made too
// large in between leaves the driver with buffers it could not make: a swap then reads past
// them and the program aborts, or the driver runs out of memory and the kit stops drawing.
//
// Why a child window. Window managers, users and other clients resize the top-level window;
// the kit resizes the child, and only to sizes the context can draw. Whatever happens to the
// window, the driver meets only sizes the kit chose: a window too large keeps the area at
// its last size.
//
// Which defence carries the load: the child, and the kit's claim on it. X lets any client
// configure any window, the child too; but a client that selects SubstructureRedirect on a
// window has every other client's configure and map requests for its children sent to it
// instead of carried out, as a window manager does on the root. The kit's watcher selects it
// on the top-level window, so the child's size changes only by the kit's own requests, made
// on the watcher. A window manager claims the root, or its own frames, never a client's
// window, so the claim is free; where it is refused all the same, another client's resize
// of the child is put back when the server reports it.
//
// What is still possible. Only with the claim refused: a resize of the child by another
// client that lands between the kit's check and the driver's look, microseconds apart.
//
// The other defences. The per-frame check stays for a refused claim, and for ofCore's rule
// that a window too large to draw is not drawn at all. The maximum size in the window's size
// hints carries no part of the race; it stays so that a window manager does not maximise the
// window past what the context can draw, since the kit draws nothing then.
class DrawingArea {
  public:
    DrawingArea() = default;
    DrawingArea(const DrawingArea&) = delete;
    DrawingArea& operator=(const DrawingArea&) = delete;

    // The area freeglut made, at w x h; no larger than limitW x limitH (0: no limit known).
    // Resized and asked for its size on the watcher, the connection that holds the claim.
    void created(_XDisplay* watcher, int glutId, unsigned long id, int w, int h, int limitW,
                 int limitH);
    int glutId() const { return glutWindow; }
    unsigned long id() const { return window; }
    // The window is now w x h: the area follows where the context can draw that.
    void fit(int w, int h);
    // The server says the area is now w x h. A size the kit did not give it is another
    // client's, and the area is put back.
    void resized(int w, int h);
    // The area's size as the server has it now; false when it cannot say (the area is gone).
    // Asked on the watcher, where the kit's own resizes go.
    bool size(int& w, int& h) const;

  private:
    _XDisplay* owner = nullptr;
    int glutWindow = 0;
    unsigned long window = 0;
    int limitWidth = 0;
    int limitHeight = 0;
    int givenWidth = 0;
    int givenHeight = 0;
};
