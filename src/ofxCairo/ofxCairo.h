#pragma once

#include "ofColor.h"
#include "ofPoint.h"

#include <cstddef>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// An offscreen raster canvas: a cairo ARGB32 image surface over memory of its own,
// drawn on in the kit's manner and exported as opaque RGBA bytes.
class ofxCairo {
  public:
    // The longest side begin and grow accept: cairo refuses image surfaces beyond it.
    static constexpr int maxSide = 32767;

    ofxCairo() = default;
    ~ofxCairo();
    // Owns raw cairo handles and memory: a copy would release them twice.
    ofxCairo(const ofxCairo&) = delete;
    ofxCairo& operator=(const ofxCairo&) = delete;

    // Starts over at w x h, painted with the host's background colour. A size refused, memory
    // that cannot be had, or a cairo surface or context that fails logs one error and leaves
    // the canvas fresh.
    void begin(int w, int h);
    // Enlarges the canvas to max(width, w) x max(height, h): the picture stays at the
    // top-left pixel for pixel, the new area gets the host's background colour, and the
    // source, line width, font size and transformation carry over. Never shrinks. Returns
    // false, logs an error and leaves canvas and picture as they were when the canvas is
    // fresh, its context has failed, the size is refused or the memory cannot be had.
    bool grow(int w, int h);
    void background();
    void setColor(int r, int g, int b, int a);
    void setLineWidth(float width);
    void fill();
    void line(float x1, float y1, float x2, float y2);
    void translate(float x, float y);
    void pushMatrix();
    void popMatrix();
    void drawString(std::string text, float x, float y, float size);
    // The RGBA export, refreshed from the surface; null before a successful begin.
    unsigned char* getPixels();

    // The size given to the last successful begin; 0 while fresh.
    int getWidth() const;
    int getHeight() const;
    // Bytes per row of the surface memory, as cairo sees it; 0 while fresh.
    int getStride() const;

  private:
    // A surface, its context and both buffers, all of one size: made in full before the
    // canvas changes, and released with whatever it still holds.
    struct Storage;
    // Back to fresh: releases the context, the surface, then the memory.
    void release();
    // Releases what the canvas holds and draws from then on into the storage's surface.
    void takeOver(Storage& storage);
    size_t pixelCount() const;

    cairo_surface_t* cairoSurface = nullptr;
    cairo_t* cairoContext = nullptr;
    float width = 0.0f;
    float height = 0.0f;
    bool bDrawCairo = false;
    std::string auxString;
    ofColor auxColor;
    float lineWidth = 0.5f;
    bool bAuxFlagA = false;
    bool bFill = true;
    bool bMirrorGL = false;
    ofPoint auxPoint;
    bool bAuxFlagB = false;
    bool bAuxFlagC = false;
    int auxValue = 0;
    std::vector<double*> auxPointers;
    unsigned char* surfacePixels = nullptr;
    unsigned char* rgbaPixels = nullptr;
};
