#pragma once

#include "ofBaseApp.h"
#include "ofPoint.h"
#include "ofTexture.h"
#include "ofxCairo.h"

#include <cstdint>

// The drawing sketch: strokes follow drags, each press clears the canvas and shows the
// next click count. The canvas is shown through a texture, one pixel to one pixel.
class testApp : public ofBaseApp {
  public:
    ~testApp() override = default;

    void setup() override;
    void update() override;
    void draw() override;

    void windowResized(int w, int h) override;
    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mouseMoved(int x, int y) override;
    void mouseDragged(int x, int y, int button) override;
    void mousePressed(int x, int y, int button) override;
    // Keeps the base's mouseReleased() visible next to the override below.
    using ofBaseApp::mouseReleased;
    void mouseReleased(int x, int y, int button) override;

    // The count a press after `count` shows.
    static std::int32_t nextClickCount(std::int32_t count);

  private:
    // Grows canvas and texture to cover the window, within the limits.
    void growToWindow();
    // Whether the texture has room for the whole canvas, which only then is uploaded.
    bool textureHoldsCanvas() const;

    ofxCairo canvas;
    ofTexture canvasTexture;
    ofPoint lastPoint;
    std::int32_t clickCount = 0;
    // The last size growth was asked for: it is not asked again, nor its failure logged again.
    int requestedWidth = 0;
    int requestedHeight = 0;
};
