#pragma once

#include "ofConstants.h"

class ofAppBaseWindow;
class ofBaseApp;

// Opens the window through the given backend, which must outlive the run. A backend whose
// set-up fails is not kept: ofRunApp then ends the process with status 1.
void ofSetupOpenGL(ofAppBaseWindow* window, int w, int h, int mode);
// Takes ownership of the app, registers ofExitCallback for process exit, runs setup,
// update once, then the backend's loop.
void ofRunApp(ofBaseApp* app);

int ofGetWidth();
int ofGetHeight();
// The size of the screen the window is on, in pixels; 0 where the backend has no screen.
int ofGetScreenWidth();
int ofGetScreenHeight();
void ofSetVerticalSync(bool enabled);

// Ends the process with status 0, after the app's exit() and its deletion.
[[noreturn]] void exitApp();
// Calls the app's exit() and deletes it. Runs once: later calls find no app.
void ofExitCallback();
