#pragma once

struct _XDisplay;

// X11 backend: the drawing area, a child of the top-level window that fills it, and the
// drawable the driver draws into.
//
// The race. The driver sizes its buffers by asking the server for its drawable's size, at
// the first GL call of a frame, a moment after the kit has checked that size against what
// the context can draw (ofCore's size check, one round trip a frame). A drawable made too
// large in between leaves the driver with buffers it could not make, and the next swap
// reads past them: the program aborts.
//
// Why a child window. Window managers, users and other clients resize the top-level window;
// the kit resizes the child, and only to sizes the context can draw. Whatever happens to the
// window, the driver meets only sizes the kit chose: a window too large keeps the area at
// its last size.
//
// What is still possible. Any client can resize the child itself too: X lets a client
// configure any window. The per-frame check then sees the size, no frame is drawn at it, and
// the kit puts the area back when the server reports the change. Only a resize that lands
// between the check and the driver's look, a few microseconds apart, still reaches the
// driver.
//
// Which defence carries the load: the child, for every resize of the window. The per-frame
// check stays for the child resized from outside. The maximum size in the window's size
// hints carries no part of the race; it stays so that a window manager does not maximise the
// window past what the context can draw, since the kit draws nothing while the window is
// larger than that.
class DrawingArea {
  public:
    DrawingArea() = default;
    DrawingArea(const DrawingArea&) = delete;
    DrawingArea& operator=(const DrawingArea&) = delete;

    // The area freeglut made, on its connection, at w x h; no larger than limitW x limitH
    // (0: no limit known).
    void created(_XDisplay* glut, int glutId, unsigned long id, int w, int h, int limitW,
                 int limitH);
    int glutId() const { return glutWindow; }
    unsigned long id() const { return window; }
    // The window is now w x h: the area follows where the context can draw that.
    void fit(int w, int h);
    // The server says the area is now w x h. A size the kit did not give it is another
    // client's, and the area is put back.
    void resized(int w, int h);
    // The area's size as the server has it now; false when it cannot say (the area is gone).
    // Asked on the driver's connection, after the kit's own resizes and before the driver's
    // next look.
    bool size(int& w, int& h) const;

  private:
    _XDisplay* display = nullptr;
    int glutWindow = 0;
    unsigned long window = 0;
    int limitWidth = 0;
    int limitHeight = 0;
    int givenWidth = 0;
    int givenHeight = 0;
};
