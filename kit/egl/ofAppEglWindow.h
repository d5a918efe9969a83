#pragma once

#include "ofAppBaseWindow.h"

#include <vector>

// An offscreen backend on EGL: the same loop and input gating as a desktop window,
// driven one frame at a time from outside, with the picture read back. No display needed.
class ofAppEglWindow : public ofAppBaseWindow {
  public:
    ofAppEglWindow() = default;
    // Ends a running app (its exit() and destructor) while the context is still current.
    ~ofAppEglWindow() override;

    bool setupOpenGL(int w, int h, int mode) override;
    // Returns at once: the caller drives frames with step().
    void runAppViaInfiniteLoop() override {}
    void swapBuffers() override;
    void setVerticalSync(bool enabled) override;
    void getDrawableSize(int& w, int& h) override {
        w = width;
        h = height;
    }
    double getRefreshRate() const override { return 0.0; }
    ofFrameClock::Clock* getFrameClock() override { return &steppedClock; }
    // No screen offscreen: 0 unless a test gives one with setScreenSize.
    int getScreenWidth() const override { return screenWidth; }
    int getScreenHeight() const override { return screenHeight; }
    void setScreenSize(int w, int h) {
        screenWidth = w;
        screenHeight = h;
    }

    bool isReady() const { return context != nullptr; }

    // Turns of the core's frame loop. Never paced: the caller drives each frame, and the clock
    // the loop is given here moves only when the loop would sleep.
    void step(int frames = 1);

    // Input, delivered as the desktop backend delivers it.
    void pressMouse(int x, int y, int button);
    void releaseMouse(int x, int y, int button);
    void dragMouse(int x, int y);
    void moveMouse(int x, int y);
    void pressKey(int key, int modifiers = 0);
    void releaseKey(int key);
    void resize(int w, int h);

    // The picture of the last frame: width x height RGBA pixels, top row first.
    void readPixels(std::vector<unsigned char>& rgba) const;
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getSwapInterval() const { return swapInterval; }

  private:
    // Time that passes only by the loop's own sleeps, which return at once.
    class SteppedClock : public ofFrameClock::Clock {
      public:
        std::int64_t nowNs() override { return t; }
        void sleepUntilNs(std::int64_t ns) override { t = ns > t ? ns : t; }

      private:
        std::int64_t t = 0;
    };

    bool makeSurface(int w, int h);
    void destroy();

    void* display = nullptr;
    void* config = nullptr;
    void* context = nullptr;
    void* surface = nullptr;
    int width = 0;
    int height = 0;
    int swapInterval = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    SteppedClock steppedClock;
};
