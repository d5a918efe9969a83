/*
 * Reads the live GL state, changing none of it, and reports the values found on a mismatch.
 */
#include "gl_checks.h"

#include <GL/gl.h>
#include <GL/glext.h>

::testing::AssertionResult sourceAlphaBlendingIsOn() {
    // Zero matches neither wanted factor, so a query that writes nothing fails the check.
    GLint source = 0;
    GLint destination = 0;
    // These are the RGB factors only; glBlendFuncSeparate can set alpha's apart.
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    const bool enabled = glIsEnabled(GL_BLEND);
    if (enabled && source == GL_SRC_ALPHA && destination == GL_ONE_MINUS_SRC_ALPHA) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "blending " << (enabled ? "on" : "off") << ", source factor 0x" << std::hex << source
           << ", destination factor 0x" << destination << " (want 0x" << GL_SRC_ALPHA << " and 0x"
           << GL_ONE_MINUS_SRC_ALPHA << ")";
}
