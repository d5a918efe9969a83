#include "ofTexture.h"

#include "ofLog.h"
#include "ofState.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>

namespace {

bool driverHasRectangleTextures() {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, "GL_ARB_texture_rectangle") != nullptr;
}

int nextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}

} // namespace

void ofDisableArbTex() {
    ofKit().useArbTex = false;
}
void ofEnableArbTex() {
    ofKit().useArbTex = true;
}
bool ofGetUsingArbTex() {
    return ofKit().useArbTex;
}

ofTexture::~ofTexture() {
    release();
}

void ofTexture::release() {
    if (textureId != 0) {
        glDeleteTextures(1, &textureId);
        textureId = 0;
    }
    allocatedWidth = allocatedHeight = 0;
    drawWidth = drawHeight = 0.0f;
}

void ofTexture::allocate(int w, int h, int internalFormat) {
    release();
    if (w <= 0 || h <= 0) {
        ofLog(OF_LOG_ERROR, "texture size must be positive. not allocating...");
        return;
    }
    rectangle = ofKit().useArbTex && driverHasRectangleTextures();
    target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    allocatedWidth = rectangle ? w : nextPowerOfTwo(w);
    allocatedHeight = rectangle ? h : nextPowerOfTwo(h);

    glGenTextures(1, &textureId);
    glBindTexture(target, textureId);
    // Nearest keeps a one-to-one draw exact, and costs less than linear.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(target, 0, internalFormat, allocatedWidth, allocatedHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(target, 0);
    drawWidth = static_cast<float>(w);
    drawHeight = static_cast<float>(h);
}

void ofTexture::loadData(const unsigned char* pixels, int w, int h, int format) {
    if (w > allocatedWidth || h > allocatedHeight) {
        ofLog(OF_LOG_ERROR, "image data too big for allocated texture. not uploading...");
        return;
    }
    if (pixels == nullptr || w <= 0 || h <= 0 || textureId == 0) {
        return;
    }
    glBindTexture(target, textureId);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(target, 0, 0, 0, w, h, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, pixels);
    glBindTexture(target, 0);
    drawWidth = static_cast<float>(w);
    drawHeight = static_cast<float>(h);
}

void ofTexture::draw(float x, float y) const {
    if (textureId == 0) {
        return;
    }
    // Rectangle textures address texels directly; power-of-two ones need the used fraction.
    const float s = rectangle ? drawWidth : drawWidth / static_cast<float>(allocatedWidth);
    const float t = rectangle ? drawHeight : drawHeight / static_cast<float>(allocatedHeight);
    glEnable(target);
    glBindTexture(target, textureId);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y);
    glTexCoord2f(s, 0.0f);
    glVertex2f(x + drawWidth, y);
    glTexCoord2f(s, t);
    glVertex2f(x + drawWidth, y + drawHeight);
    glTexCoord2f(0.0f, t);
    glVertex2f(x, y + drawHeight);
    glEnd();
    glBindTexture(target, 0);
    glDisable(target);
}
