/*
 * Brings up a GL context for a test and clears leftover modelview state.
 */
#include "canvas_host.h"

#include "ofAppRunner.h"
#include "ofGraphics.h"

#include <GL/gl.h>

bool CanvasHost::start() {
    ofSetupOpenGL(&window, 64, 48, OF_WINDOW);
    if (!window.isReady()) {
        return false;
    }
    ofBackground(grey, grey, grey);
    resetGlMatrix();
    return true;
}

void resetGlMatrix() {
    glMatrixMode(GL_MODELVIEW);
    GLint depth = 1;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // The bottom matrix cannot be popped: depth 3 means two pops.
    for (; depth > 1; --depth) {
        glPopMatrix();
    }
    glLoadIdentity();
}
