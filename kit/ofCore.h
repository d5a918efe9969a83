#pragma once

class ofAppBaseWindow;

// The portable heart of the kit: the frame loop and input gating, written once.
// Window backends report to these functions; only these call the app.
namespace ofCore {

// Backend reports its drawable size (at creation and on resize).
void windowResized(int w, int h);

// One idle turn: update, then a redraw request.
void idle();
// One redraw: viewport, clear, screen set-up, draw, swap.
void display();

// Mouse events are dropped until the first frame has been shown.
void mousePressed(int x, int y, int button);
void mouseReleased(int x, int y, int button);
// A move with a button held; the button is the one of the last press or release.
void mouseDragged(int x, int y);
void mouseMoved(int x, int y);
void keyPressed(int key);
void keyReleased(int key);
// The user asked the window system to close the window: ends like Esc.
void windowClosed();

// True once the backend has swapped the first frame.
bool frameShown();

// Called by a backend that is going away while the app still lives: ends the app
// with the context still current, and forgets the window.
void windowDestroyed(ofAppBaseWindow* window);

} // namespace ofCore
