#pragma once

// Rectangle textures (exact size) are used when the driver offers them; this forces
// power-of-two storage instead, for drivers without them and for tests.
void ofDisableArbTex();
void ofEnableArbTex();

// An OpenGL texture that shows 8-bit RGBA images one texel per window pixel.
class ofTexture {
  public:
    ofTexture() = default;
    ~ofTexture();
    ofTexture(const ofTexture&) = delete;
    ofTexture& operator=(const ofTexture&) = delete;

    // Creates storage for at least w x h texels (exactly w x h with rectangle textures).
    // Returns false, logs an error and keeps the texture as it was when the size is not
    // positive, exceeds getMaxSize(), or the driver cannot find the memory.
    bool allocate(int w, int h, int internalFormat);
    // The largest side allocate can give now, for the kind of texture it would create.
    static int getMaxSize();
    // Replaces w x h texels from the corner with tightly packed rows, the first row at the top.
    // Uploads nothing, and logs an error, when w or h exceeds the allocation.
    void loadData(const unsigned char* pixels, int w, int h, int format);
    // The uploaded image as a rectangle from (x, y), texels times the current colour.
    void draw(float x, float y) const;

    int getAllocatedWidth() const { return allocatedWidth; }
    int getAllocatedHeight() const { return allocatedHeight; }
    float getWidth() const { return drawWidth; }
    float getHeight() const { return drawHeight; }
    bool usesRectangle() const { return rectangle; }

  private:
    void release();

    unsigned int textureId = 0;
    unsigned int target = 0;
    bool rectangle = false;
    int allocatedWidth = 0;
    int allocatedHeight = 0;
    float drawWidth = 0.0f;
    float drawHeight = 0.0f;
};
