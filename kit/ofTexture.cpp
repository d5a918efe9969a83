/*
 * Stores an image in an OpenGL texture and draws it as a quad. allocate picks the texture kind and
 * storage size, loadData fills a corner of that storage and records how much is used, and draw
 * maps just that part onto the quad. The rectangle switch in the kit state is read when a size
 * limit is asked for or storage is made, so changing it leaves existing textures as they are.
 */
#include "ofTexture.h"

#include "ofLog.h"
#include "ofState.h"
#include "ofUtils.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <string>

namespace {

// Without a current context glGetString gives null, which ofHasExtension answers with false.
bool driverHasRectangleTextures() {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return ofHasExtension(extensions, "GL_ARB_texture_rectangle");
}

// The smallest power of two not below n: 300 gives 512, 256 stays 256, and zero or less gives 1.
// The bound stops p at 1 << 30, before the shift could overflow.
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
ofTexture::~ofTexture() {
    release();
}

// With no texture held this makes no GL call and only resets the sizes. target and rectangle keep
// their values; allocate sets both after calling this.
void ofTexture::release() {
    if (textureId != 0) {
        glDeleteTextures(1, &textureId);
        textureId = 0;
    }
    allocatedWidth = allocatedHeight = 0;
    drawWidth = drawHeight = 0.0f;
}

namespace {

bool useRectangle() {
    return ofKit().useArbTex && driverHasRectangleTextures();
}

} // namespace

int ofTexture::getMaxSize() {
    GLint side = 0;
    if (useRectangle()) {
        glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &side);
        return side;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    // Power-of-two storage rounds a side up, so only sides up to the largest power of two
    // within the limit fit.
    int fits = 0;
    // A limit of 10000 gives 8192. If the query left side at 0, the result is 0 and allocate
    // refuses every size.
    for (int p = 1; p > 0 && p <= side; p <<= 1) {
        fits = p;
    }
    return fits;
}

bool ofTexture::allocate(int w, int h, int internalFormat) {
    if (w <= 0 || h <= 0) {
        ofLog(OF_LOG_ERROR, "texture size must be positive. not allocating...");
        return false;
    }
    const int maxSide = getMaxSize();
    if (w > maxSide || h > maxSide) {
        ofLog(OF_LOG_ERROR, "texture size " + std::to_string(w) + " x " + std::to_string(h) +
                                " exceeds the largest side " + std::to_string(maxSide) +
                                ". not allocating...");
        return false;
    }
    const bool nextRectangle = useRectangle();
    const unsigned int nextTarget = nextRectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    const int nextWidth = nextRectangle ? w : nextPowerOfTwo(w);
    const int nextHeight = nextRectangle ? h : nextPowerOfTwo(h);

    // The new texture is made beside the old one, which stays until the new one has its
    // storage: a texture the driver cannot store leaves the picture as it was.
    // Errors left by earlier calls would be taken for the allocation's own.
    ofClearGlErrors();
    // Stays 0 if no name is generated, which the check below counts as a failure.
    GLuint next = 0;
    glGenTextures(1, &next);
    glBindTexture(nextTarget, next);
    // Nearest keeps a one-to-one draw exact, and costs less than linear.
    glTexParameteri(nextTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(nextTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(nextTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(nextTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer reserves storage without filling it; the texels are undefined until
    // loadData writes them.
    glTexImage2D(nextTarget, 0, internalFormat, nextWidth, nextHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(nextTarget, 0);
    const GLenum error = glGetError();
    if (next == 0 || error != GL_NO_ERROR) {
        if (next != 0) {
            glDeleteTextures(1, &next);
        }
        ofLog(OF_LOG_ERROR, "texture of " + std::to_string(nextWidth) + " x " +
                                std::to_string(nextHeight) + " texels not allocated (GL error " +
                                std::to_string(error) + "). keeping the old one...");
        return false;
    }

    // Resets the sizes as well as deleting the old texture, so it must come before the assignments
    // below.
    release();
    textureId = next;
    target = nextTarget;
    rectangle = nextRectangle;
    allocatedWidth = nextWidth;
    allocatedHeight = nextHeight;
    drawWidth = static_cast<float>(w);
    drawHeight = static_cast<float>(h);
    return true;
}

void ofTexture::loadData(const unsigned char* pixels, int w, int h, int format) {
    // Tested before the quiet return below, so loading an image into an unallocated texture logs
    // an error: its allocated sides are 0.
    if (w > allocatedWidth || h > allocatedHeight) {
        ofLog(OF_LOG_ERROR, "image data too big for allocated texture. not uploading...");
        return;
    }
    if (pixels == nullptr || w <= 0 || h <= 0 || textureId == 0) {
        return;
    }
    glBindTexture(target, textureId);
    // Rows are tightly packed. At GL's default alignment of 4, a row of three RGB pixels, 9 bytes,
    // would be read as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(target, 0, 0, 0, w, h, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, pixels);
    glBindTexture(target, 0);
    // A smaller image shrinks what draw shows; older texels outside it stay in storage, unused.
    drawWidth = static_cast<float>(w);
    drawHeight = static_cast<float>(h);
}

void ofTexture::draw(float x, float y) const {
    if (textureId == 0) {
        return;
    }
    // Rectangle textures address texels directly; power-of-two ones need the used fraction.
    const float s = rectangle ? drawWidth : drawWidth / static_cast<float>(allocatedWidth);
    // A 300 x 200 image in 512 x 256 storage ends at s = 300/512, about 0.586, and t = 200/256,
    // about 0.781; a rectangle texture uses 300 and 200.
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
