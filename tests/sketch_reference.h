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

    // The window changed size. Later counters follow it at once; the canvas grows at the
    // next frame.
    void resizeWindow(int w, int h);
    // A frame: the canvas grows to cover the window, up to the limit, keeping its picture at
    // the top-left. It never shrinks.
    void frame();
    // The largest canvas on each side, as the screen and the GL texture set it; 0 is none.
    // Applies from the next frame on.
    void setCanvasLimit(int w, int h);
    // A shown press: clears the canvas and writes the next count.
    void press(int x, int y);
    // A shown drag: one translucent segment back to the previous press or drag.
    void drag(int x, int y);

    // The window's picture, RGBA top row first: the canvas one to one at the top-left,
    // the background grey wherever the canvas does not reach.
    const std::vector<unsigned char>& windowPixels();
    int windowWidth() const { return winWidth; }
    int windowHeight() const { return winHeight; }
    int canvasWidth() const { return width; }
    int canvasHeight() const { return height; }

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
    int limitWidth = 0;
    int limitHeight = 0;
    int clicks = 0;
    double lastX = 0.0;
    double lastY = 0.0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<unsigned char> window;
};
