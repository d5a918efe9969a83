#pragma once

class ofAppBaseWindow;
class ofBaseApp;

constexpr int OF_WINDOW = 0;
constexpr int OF_FULLSCREEN = 1;

// Opens the window through the given backend, which must outlive the run.
void ofSetupOpenGL(ofAppBaseWindow* window, int w, int h, int mode);
// Takes ownership of the app, registers ofExitCallback for process exit, runs setup,
// update once, then the backend's loop.
void ofRunApp(ofBaseApp* app);

int ofGetWidth();
int ofGetHeight();
void ofSetVerticalSync(bool enabled);

// Ends the process with status 0; ofExitCallback then runs through atexit.
[[noreturn]] void exitApp();
// Calls the app's exit() and deletes it. Runs once: later calls find no app.
void ofExitCallback();
