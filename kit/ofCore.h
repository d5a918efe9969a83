#pragma once

#include <string>

class ofAppBaseWindow;
class ofBaseApp;

// The portable heart of the kit: the frame loop, input gating and the one way a run ends,
// written once. Window backends report to these functions; only these call the app.
namespace ofCore {

// ofSetupOpenGL: the backend's context is current; learn what it can draw.
void contextReady();

// ofRunApp: takes the app, runs setup and the first update.
void startApp(ofBaseApp* app);

// Backend reports its drawable size (at creation and on resize).
void windowResized(int w, int h);

// One idle turn: update, then a redraw request.
void idle();
// One redraw: viewport, clear, screen set-up, draw, swap. Skipped while the window is
// larger than the context can draw.
void display();

// Mouse events are dropped until the first frame has been shown.
void mousePressed(int x, int y, int button);
void mouseReleased(int x, int y, int button);
// A move with a button held; the button is the one of the last press or release.
void mouseDragged(int x, int y);
void mouseMoved(int x, int y);
void keyPressed(int key);
void keyReleased(int key);

// The user asked the window system to close the window: ends like Esc. Ignored once the run
// is ending, when a backend's own teardown reports its window closing.
void windowClosed();
// Another client destroyed the window: ends like a close.
void windowDestroyed();
// The connection to the window system is gone: says so in one line on standard error and
// ends with status 1. Also safe to call while the run is ending.
[[noreturn]] void windowSystemLost(const std::string& why);

// The one way a run ends: the app's exit() and its deletion, once, with the context still
// current, then the process ends with this status.
[[noreturn]] void endRun(int status);
// The app's exit() and its deletion; does nothing when there is no app (any more).
void endApp();
// True from the moment endRun starts.
bool ending();

// A backend that is going away while the app still lives: ends the app with the context
// still current, and forgets the window. The process goes on.
void windowReleased(ofAppBaseWindow* window);

} // namespace ofCore
