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

// One turn of the frame loop, the same for every backend: the input that has arrived first, so
// that it is drawn in this very frame; then, if the window can show a frame, update, the frame
// (viewport, clear, screen set-up, draw, swap), and the clock's wait until the next frame
// should start. While the window cannot show a frame (hidden, or larger than the driver can
// draw), the turn sleeps until the window system reports something.
void frame();
// The endless loop of frames, for a backend that has one.
[[noreturn]] void runLoop();

// Backend reports its drawable size (at creation and on resize).
void windowResized(int w, int h);
// Backend reports whether the window can be seen: shown by the window manager (not
// minimised, nor on another workspace) and not wholly covered.
void windowVisibility(bool viewable);
// Backend reports a new refresh rate for the display under the window (0: unknown).
void refreshRateChanged(double hz);

// Mouse events are dropped until the first frame has been shown, and scrolls (buttons 3 to
// 6) are no presses. A drag reaches the app only after a press did.
void mousePressed(int x, int y, int button);
void mouseReleased(int x, int y, int button);
// A move with a button held; the button is the one of the last press or release.
void mouseDragged(int x, int y);
void mouseMoved(int x, int y);
// Modifier bits as OF_KEY_MOD_* give them. Esc ends the run; the same character typed with
// Ctrl (Ctrl+[ on most layouts) is an ordinary key.
void keyPressed(int key, int modifiers = 0);
void keyReleased(int key);

// The user asked the window system to close the window: ends like Esc. Ignored once the run
// is ending, when a backend's own teardown reports its window closing.
void windowClosed();
// Another client destroyed the window: ends like a close.
void windowDestroyed();
// The window system is gone or failed in a way the run cannot go on from: says so in one
// line on standard error and ends with status 1. Also safe to call while the run is ending:
// then it ends at once, with the status of that end, but for a run that ends on a destroyed
// window, which then says this and fails (a display that destroys the windows as it goes).
[[noreturn]] void windowSystemFailed(const std::string& why);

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
