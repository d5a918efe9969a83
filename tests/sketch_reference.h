#pragma once

#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// What the sketch's window should show, drawn with plain cairo calls of its own, so that
// tests compare the sketch with a second, independent rendering.
class SketchReference {
  public:
    // The start picture: the grey canvas with the counter 0, in a window of the canvas's size.
    SketchReference(int canvasWidth, int canvasHeight);
    ~SketchReference();
    SketchReference(const SketchReference&) = delete;
    SketchReference& operator=(const SketchReference&) = delete;

    // The window changed size; the canvas keeps its own, and later counters follow the window.
    void resizeWindow(int w, int h);
    // A shown press: clears the canvas and writes the next count.
    void press(int x, int y);
    // A shown drag: one translucent segment back to the previous press or drag.
    void drag(int x, int y);

    // The window's picture, RGBA top row first: the canvas one to one at the top-left,
    // the background grey wherever the canvas does not reach.
    const std::vector<unsigned char>& windowPixels();
    int windowWidth() const { return winWidth; }
    int windowHeight() const { return winHeight; }

    // Whether a window's picture of w x h RGBA pixels, top row first, is exactly this one.
    // On a difference, a test failure that says where, and the PNGs of expectSamePixels.
    bool expectShown(const std::vector<unsigned char>& shown, int w, int h,
                     const std::string& name);

  private:
    void paintBackground();
    void writeCounter();

    int width;
    int height;
    int winWidth;
    int winHeight;
    int clicks = 0;
    double lastX = 0.0;
    double lastY = 0.0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<unsigned char> window;
};
